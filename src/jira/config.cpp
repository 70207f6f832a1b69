/*
 * Keeps the connection settings on disk: reads them, replaces them and removes them. Loading takes
 * the raw bytes through a UTF-8 check and the TOML parser into a JiraConfig; saving goes the other
 * way, from a rate check and folder creation to a temporary file that is renamed into place. The
 * overloads without a path resolve config_file_path and forward to those with one. Nothing is
 * cached between calls, so each load reads the disk again, and failures are reported as JiraError
 * values of the config kind.
 */
#include "jira/config.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/utf8.h"

namespace quillo::jira {

namespace {

// Copied into a string at once, because strerror may reuse its buffer on the next call.
std::string os_error(int code) { return std::strerror(code); }

// Writes text as a TOML basic string that the parser reads back unchanged. Bytes from 0x80 up are
// copied as they are, so multi-byte UTF-8 sequences stay whole.
std::string basic_string(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    // Where char is signed, a byte such as 0xC3 would be negative and pass the `< 0x20` test
    // below; the unsigned copy prevents that.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{:04X}", c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

// The shortest text that reads back as the same double: without an exponent
// while that stays short, else in scientific form, because the TOML reader
// refuses a number of more than 128 digits (1e300 written out has 301).
std::string toml_number(double rate) {
  // TOML has its own words for these values. save_jira_config refuses them earlier, but
  // config_file_text can be called directly.
  if (std::isnan(rate)) return "nan";
  if (std::isinf(rate)) return rate < 0 ? "-inf" : "inf";
  constexpr std::ptrdiff_t kLongestFixed = 40;
  char buffer[400];
  // Without a precision argument to_chars gives the shortest digits that read back exactly. The
  // buffer holds the longest fixed forms: 5e-324 takes 326 characters.
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), rate, std::chars_format::fixed);
  // 1e20 has 21 digits and stays fixed; 1e300 would have 301 and becomes "1e+300".
  if (result.ptr - buffer > kLongestFixed) {
    result = std::to_chars(buffer, buffer + sizeof(buffer), rate, std::chars_format::scientific);
    return std::string(buffer, result.ptr);
  }
  std::string text(buffer, result.ptr);
  // 85.0 comes out as "85", which load_jira_config accepts as an integer; 1e19 is past the 64-bit
  // range and becomes "10000000000000000000.0".
  const bool whole = text.find('.') == std::string::npos;
  // TOML reads a number without a point as a 64-bit integer: out of that range it needs one.
  if (whole && (rate >= 9223372036854775808.0 || rate < -9223372036854775808.0)) text += ".0";
  return text;
}

// Creates missing folders from the top down by recursing into the parent first; the recursion ends
// at the first folder that exists.
std::expected<void, JiraError> make_folders(const std::filesystem::path& folder) {
  // The parent of a bare relative name is empty and stands for the working folder, so there is
  // nothing to create.
  if (folder.empty()) return {};
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return {};
  // The root is its own parent; without this comparison the recursion would not end there.
  if (auto parent = folder.parent_path(); parent != folder) {
    if (auto made = make_folders(parent); !made) return made;
  }
  // EEXIST is accepted because another process may create the folder between the check above and
  // this call.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(
        JiraError::make_config(fmt::format("Cannot create config dir: {}", os_error(errno))));
  return {};
}

}  // namespace

std::filesystem::path config_file_path(const platform::EnvLookup& env) {
  const auto profile = platform::profile_dir(env).value_or(std::filesystem::path("~"));
  return profile / ".config" / "hourlens" / "config.toml";
}

std::expected<JiraConfig, JiraError> load_jira_config() { return load_jira_config(config_file_path()); }

std::expected<JiraConfig, JiraError> load_jira_config(const std::filesystem::path& path) {
  std::error_code ec;
  // Opening a directory for reading can succeed on POSIX systems, so it is refused here with a
  // clear reason.
  if (std::filesystem::is_directory(path, ec))
    return std::unexpected(
        JiraError::make_config(fmt::format("Cannot read {}: {}", path.string(), os_error(EISDIR))));
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::unexpected(
        JiraError::make_config(fmt::format("Cannot read {}: {}", path.string(), os_error(errno))));
  std::ostringstream buffer;
  // An empty file sets the fail bit on `buffer`, not on `in`; the text is then empty and the load
  // ends with "missing field `jira_base_url`".
  buffer << in.rdbuf();
  if (in.bad())
    return std::unexpected(
        JiraError::make_config(fmt::format("Cannot read {}: {}", path.string(), os_error(errno))));
  const std::string text = buffer.str();
  // The file holds the token: one that others could read (an older or hand-made
  // file) is made private before anything else happens with it.
  struct stat info {};
  // Drops the group and other bits and keeps the owner's: 0644 becomes 0600. Anything but a
  // regular file keeps its mode.
  if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0)
    ::chmod(path.c_str(), info.st_mode & 0700);
  if (!platform::is_valid_utf8(text))
    return std::unexpected(JiraError::make_config(
        fmt::format("Cannot read {}: stream did not contain valid UTF-8", path.string())));

  toml::table table;
  try {
    table = toml::parse(text);
  } catch (const toml::parse_error& e) {
    return std::unexpected(JiraError::make_config(std::string(e.description())));
  }

  JiraConfig config;
  // Reads a required top-level key. A missing key and a wrong type give different messages, and
  // `out` is written only on success; an empty string is accepted as a value.
  auto text_field = [&](const char* key, std::string& out) -> std::expected<void, JiraError> {
    const toml::node* node = table.get(key);
    if (!node) return std::unexpected(JiraError::make_config(fmt::format("missing field `{}`", key)));
    const auto* value = node->as_string();
    if (!value)
      return std::unexpected(
          JiraError::make_config(fmt::format("invalid type for `{}`: expected a string", key)));
    out = value->get();
    return {};
  };
  if (auto r = text_field("jira_base_url", config.jira_base_url); !r) return std::unexpected(r.error());
  if (auto r = text_field("email", config.email); !r) return std::unexpected(r.error());
  if (auto r = text_field("api_token", config.api_token); !r) return std::unexpected(r.error());
  if (const toml::node* node = table.get("hourly_rate")) {
    if (const auto* f = node->as_floating_point()) {
      config.hourly_rate = f->get();
    } else if (const auto* i = node->as_integer()) {
      // A whole rate is saved without a point, so the parser hands it back as an integer.
      config.hourly_rate = static_cast<double>(i->get());
    } else {
      return std::unexpected(JiraError::make_config("invalid type for `hourly_rate`: expected a number"));
    }
  }
  // An absent key leaves the currency unset, while a key of another type fails the whole load.
  if (const toml::node* node = table.get("currency")) {
    const auto* value = node->as_string();
    if (!value)
      return std::unexpected(JiraError::make_config("invalid type for `currency`: expected a string"));
    config.currency = value->get();
  }
  return config;
}

std::string config_file_text(const std::string& base_url, const std::string& email,
                             const std::string& api_token, std::optional<double> hourly_rate,
                             const std::optional<std::string>& currency) {
  // Removes each trailing slash, so "host//" is stored as "host". A text of slashes alone becomes
  // empty, which the loop checks before it calls back().
  std::string url = base_url;
  while (!url.empty() && url.back() == '/') url.pop_back();
  std::string text;
  text += "jira_base_url = " + basic_string(url) + "\n";
  text += "email = " + basic_string(email) + "\n";
  text += "api_token = " + basic_string(api_token) + "\n";
  if (hourly_rate) text += "hourly_rate = " + toml_number(*hourly_rate) + "\n";
  // An empty currency is left out like an absent one, so it reads back as unset and not as "".
  if (currency && !currency->empty()) text += "currency = " + basic_string(*currency) + "\n";
  return text;
}

std::expected<void, JiraError> save_jira_config(const std::string& base_url, const std::string& email,
                                                const std::string& api_token,
                                                std::optional<double> hourly_rate,
                                                std::optional<std::string> currency) {
  return save_jira_config(config_file_path(), base_url, email, api_token, hourly_rate, std::move(currency));
}

std::expected<void, JiraError> save_jira_config(const std::filesystem::path& path,
                                                const std::string& base_url, const std::string& email,
                                                const std::string& api_token,
                                                std::optional<double> hourly_rate,
                                                std::optional<std::string> currency) {
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  // This comes before any disk access.
  if (hourly_rate && !(*hourly_rate >= 0 && *hourly_rate <= MAX_HOURLY_RATE))
    return std::unexpected(JiraError::make_config("invalid hourly rate: expected a number from 0 to " +
                                                  toml_number(MAX_HOURLY_RATE)));
  if (auto made = make_folders(path.parent_path()); !made) return made;
  const std::string text = config_file_text(base_url, email, api_token, hourly_rate, currency);
  auto write_error = [](int code) {
    return std::unexpected(JiraError::make_config(fmt::format("Cannot write config: {}", os_error(code))));
  };
  // The token is in this file: it is born 0600 (mkstemp) and replaces the old
  // file by rename, so no moment exists where others could read it.
  std::string temp = (path.parent_path() / ".config.toml.XXXXXX").string();
  // mkstemp replaces the X's inside `temp`, so that string holds the real name afterwards. The
  // file sits in the target's folder because rename cannot cross file systems.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return write_error(errno);
  ::fchmod(fd, 0600);
  std::size_t written = 0;
  while (written < text.size()) {
    // write may take fewer bytes than it was given; the loop continues from where it stopped.
    const auto n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close and unlink may change errno.
      const int code = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return write_error(code);
    }
    written += static_cast<std::size_t>(n);
  }
  // The bytes must be on disk before the rename, or a crash could leave the final name pointing at
  // an incomplete file.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    return write_error(code);
  }
  // Until this succeeds the old file is untouched, so a failure at an earlier step keeps the
  // previous settings.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    return write_error(code);
  }
  return {};
}

std::expected<void, JiraError> delete_jira_config() { return delete_jira_config(config_file_path()); }

std::expected<void, JiraError> delete_jira_config(const std::filesystem::path& path) {
  struct stat info {};
  // lstat looks at the link itself, so a dangling symlink is still found and removed; stat would
  // report it as absent.
  if (::lstat(path.c_str(), &info) != 0) return {};
  if (::unlink(path.c_str()) != 0)
    return std::unexpected(JiraError::make_config(fmt::format("Cannot delete config: {}", os_error(errno))));
  return {};
}

// Costs a full load, including its change of the file mode. A file that exists but lacks a
// required key gives false.
bool has_config() { return load_jira_config().has_value(); }

}  // namespace quillo::jira
