#include "platform/folders.h"

#include <cctype>
#include <cstdlib>

namespace quillo::platform {

EnvLookup process_env() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

namespace {
// XDG asks to ignore relative paths in these variables.
std::optional<std::filesystem::path> absolute_var(const EnvLookup& env, std::string_view name) {
  auto value = env(name);
  if (!value || value->empty()) return std::nullopt;
  std::filesystem::path p(*value);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}
}  // namespace

std::optional<std::filesystem::path> profile_dir(const EnvLookup& env) { return absolute_var(env, "HOME"); }

std::optional<std::filesystem::path> roaming_app_data_dir(const EnvLookup& env) {
  if (auto data = absolute_var(env, "XDG_DATA_HOME")) return data;
  if (auto home = profile_dir(env)) return *home / ".local" / "share";
  return std::nullopt;
}

std::optional<std::string> region_code(const EnvLookup& env) {
  for (std::string_view name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = env(name);
    if (!value || value->empty()) continue;
    // language[_territory][.codeset][@modifier]; the first set variable decides.
    std::string_view locale = *value;
    locale = locale.substr(0, locale.find_first_of(".@"));
    auto sep = locale.find('_');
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
    std::string first = language->substr(0, language->find(':'));
    if (!first.empty()) return first;
  }
  for (std::string_view name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = env(name);
    if (value && !value->empty()) return value;
  }
  return std::nullopt;
}

}  // namespace quillo::platform
