/*
 * Finds the user's download folder, turns a suggested name into a plain file name, and claims a
 * free file under that name. The folder comes from the desktop's user-dirs.dirs file, with
 * "Downloads" in the home folder as the fallback. reserve_download_file() uses its name as given,
 * so a suggested name has to go through safe_download_name() first.
 */
#include "desktop/download_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace quillo::desktop {

namespace {

constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=";
constexpr std::string_view kForbidden = "\\/:*?\"<>|";
// Leaves room for " (9999)" within the 255 bytes a file name may have.
constexpr std::size_t kMaxNameBytes = 240;
constexpr int kMaxTries = 9999;

// The value of a `KEY="..."` line with the shell escapes \" \\ \$ \` undone, or nothing.
std::optional<std::string> quoted_value(std::string_view line) {
  if (line.size() < 2 || line.front() != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i < line.size(); ++i) {
    char c = line[i];
    // The character after a backslash is taken as it is, so an escaped quote does not end the
    // value. A line without a closing quote gives nothing.
    if (c == '\\' && i + 1 < line.size()) {
      out += line[++i];
      continue;
    }
    if (c == '"') return out;
    out += c;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> configured_folder(const std::filesystem::path& home,
                                                       const std::filesystem::path& config_home) {
  // A missing file reads as no lines and so as "not set". When several lines set the key, the last
  // usable one wins; relative paths and broken quotes are skipped.
  std::ifstream file(config_home / "user-dirs.dirs");
  std::optional<std::filesystem::path> found;
  for (std::string line; std::getline(file, line);) {
    std::string_view rest(line);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (!rest.starts_with(kKey)) continue;
    auto value = quoted_value(rest.substr(kKey.size()));
    if (!value) continue;
    std::string_view v(*value);
    if (v == "$HOME" || v == "$HOME/") {
      found.reset();  // the desktop's own rule: the home folder itself means "not set"
    } else if (v.starts_with("$HOME/")) {
      // The 6 characters of "$HOME/" are dropped: "$HOME/Files" becomes "Files" under `home`.
      found = home / std::string(v.substr(6));
    } else if (v.starts_with("/")) {
      found = std::filesystem::path(std::string(v));
    }
  }
  return found;
}

// Cuts a UTF-8 text to at most `bytes` bytes, never inside a character.
std::string cut_utf8(std::string text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  // Steps back while the first byte to be cut is a UTF-8 continuation byte, so the cut falls where
  // a character starts.
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

}  // namespace

std::filesystem::path user_download_folder(const std::filesystem::path& home,
                                           const std::optional<std::filesystem::path>& config_home) {
  // A relative configuration folder is ignored, as if it were not set.
  auto config = config_home && config_home->is_absolute() ? *config_home : home / ".config";
  return configured_folder(home, config).value_or(home / "Downloads");
}

std::optional<std::filesystem::path> user_download_folder_from_environment() {
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return std::nullopt;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::optional<std::filesystem::path> config_home;
  if (config && config[0] == '/') config_home = std::filesystem::path(config);
  return user_download_folder(home, config_home);
}

std::string safe_download_name(std::string_view suggested) {
  // Only the part after the last slash of either kind is kept, so "a/b\\c.txt" gives "c.txt".
  auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (char c : suggested) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || kForbidden.find(c) != std::string_view::npos) continue;
    name += c;
  }
  // Leading dots and spaces go, so the result is neither hidden nor "..", which ends up as
  // "download".
  auto first = name.find_first_not_of(". ");
  name = first == std::string::npos ? std::string() : name.substr(first);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.empty()) return "download";
  if (name.size() <= kMaxNameBytes) return name;
  auto dot = name.rfind('.');
  // An ending of up to 16 bytes, dot included, survives the shortening. A 300-byte name ending in
  // ".pdf" keeps at most 236 bytes of its stem, which makes 240 in all.
  std::string ext = dot != std::string::npos && name.size() - dot <= 16 ? name.substr(dot) : "";
  return cut_utf8(name.substr(0, name.size() - ext.size()), kMaxNameBytes - ext.size()) + ext;
}

std::expected<std::filesystem::path, std::string> reserve_download_file(const std::filesystem::path& folder,
                                                                        std::string_view name) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected("cannot create the download folder: " + ec.message());
  std::string whole(name);
  // A dot at the very start begins no extension: ".profile" becomes ".profile (2)".
  auto dot = whole.rfind('.');
  // "archive.tar.gz" becomes "archive.tar (2).gz": only the last extension is kept apart.
  std::string stem = dot == std::string::npos || dot == 0 ? whole : whole.substr(0, dot);
  std::string ext = dot == std::string::npos || dot == 0 ? "" : whole.substr(dot);
  for (int n = 1; n <= kMaxTries; ++n) {
    auto path = folder / (n == 1 ? whole : stem + " (" + std::to_string(n) + ")" + ext);
    // O_EXCL makes the check and the creation one step, so two downloads cannot claim the same
    // name. The empty file stays behind to hold the name.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Only a taken name is worth another number; other errors, such as a folder without write
    // permission, end the search at once.
    if (errno != EEXIST)
      return std::unexpected("cannot create " + path.string() + ": " + std::strerror(errno));
  }
  return std::unexpected(std::string("no free file name left for ") + whole);
}

}  // namespace quillo::desktop
