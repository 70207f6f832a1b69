/*
 * Derives locale hints from environment variables and strips shared permission bits from a folder.
 * The two locale lookups read through the given EnvLookup and pass over unset or empty variables,
 * while the permission change works directly on the file system.
 */
#include "platform/folders.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>

namespace quillo::platform {

std::optional<std::string> region_code(const EnvLookup& env) {
  for (std::string_view name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = env(name);
    if (!value || value->empty()) continue;
    // language[_territory][.codeset][@modifier]; the first set variable decides.
    std::string_view locale = *value;
    locale = locale.substr(0, locale.find_first_of(".@"));
    auto sep = locale.find('_');
    // A locale without a territory, such as C, ends the search here; later variables are not
    // tried.
    if (sep == std::string_view::npos) return std::nullopt;
    std::string_view territory = locale.substr(sep + 1);
    if (territory.size() != 2) return std::nullopt;
    std::string code;
    for (char c : territory) {
      if (!std::isalpha(static_cast<unsigned char>(c))) return std::nullopt;
      code.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return code;
  }
  return std::nullopt;
}

std::optional<std::string> preferred_ui_language(const EnvLookup& env) {
  if (auto language = env("LANGUAGE"); language && !language->empty()) {
    // A list that starts with a colon has an empty first entry and falls through to the locale
    // variables.
    std::string first = language->substr(0, language->find(':'));
    if (!first.empty()) return first;
  }
  for (std::string_view name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = env(name);
    if (value && !value->empty()) return value;
  }
  return std::nullopt;
}

int remove_shared_access(const std::filesystem::path& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return errno;
  // The mask keeps the owner's and the special bits: 02755 becomes 02700, while 0500 is unchanged
  // and needs no chmod.
  const mode_t kept = info.st_mode & 07700;
  if (kept == (info.st_mode & 07777)) return 0;
  return ::chmod(folder.c_str(), kept) == 0 ? 0 : errno;
}

}  // namespace quillo::platform
