/*
 * Builds the local API's settings from environment variables and an optional id file, and tests a
 * request's Origin header against them. local_api_options gathers the port and the extension ids
 * first; describe_extension_ids and is_extension_origin then work from that result alone, so a
 * later change to the environment or the file has no effect until the options are built again.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <charconv>
#include <fstream>

#include "jira/config.h"
#include "platform/text.h"
#include "server/local_api.h"

namespace quillo::server {

namespace {

// Removes blanks and tabs inside an id as well as around it, and drops empty pieces: "ab c,,d"
// gives "abc" and "d".
std::vector<std::string> split_ids(std::string_view text) {
  std::vector<std::string> ids;
  std::size_t start = 0;
  while (start <= text.size()) {
    // Clamping npos to the size lets the last piece end the loop: for "a", end is 1 and start
    // becomes 2, past the size.
    std::size_t end = std::min(text.find(',', start), text.size());
    std::string id(text.substr(start, end - start));
    std::erase_if(id, [](char c) { return c == ' ' || c == '\t'; });
    if (!id.empty()) ids.push_back(std::move(id));
    start = end + 1;
  }
  return ids;
}

}  // namespace

std::expected<LocalApiOptions, std::string> local_api_options(const platform::EnvLookup& env) {
  LocalApiOptions options;
  if (auto port = env("QUILLO_API_PORT"); port && !port->empty()) {
    int value = 0;
    auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), value);
    // from_chars stops at the first character that is no digit, so "80x" is refused by the end
    // check; a number too large for int sets ec. The range check must come before the narrowing to
    // 16 bits.
    if (ec != std::errc() || end != port->data() + port->size() || value < 1 || value > 65535)
      return std::unexpected(fmt::format("QUILLO_API_PORT `{}` is not a port number (1 to 65535)", *port));
    options.port = static_cast<std::uint16_t>(value);
  }
  auto ids = env("QUILLO_EXTENSION_IDS");
  // The defaults apply only when the variable is absent; one present but empty starts with no ids.
  // The file below adds to either list.
  options.extension_ids = split_ids(ids ? *ids : kDefaultExtensionIds);
  if (std::ifstream file(extension_ids_file(env)); file) {
    for (std::string line; std::getline(file, line);) {
      // Without a '#', find gives npos and the whole line is kept.
      line = line.substr(0, line.find('#'));
      for (auto& id : split_ids(line))
        if (platform::is_printable_ascii(id) &&
            std::find(options.extension_ids.begin(), options.extension_ids.end(), id) ==
                options.extension_ids.end())
          options.extension_ids.push_back(std::move(id));
    }
  }
#ifndef NDEBUG
  options.any_extension_when_empty = true;
#endif
  return options;
}

std::filesystem::path extension_ids_file(const platform::EnvLookup& env) {
  return jira::config_file_path(env).parent_path() / "extension-ids.txt";
}

std::string describe_extension_ids(const LocalApiOptions& options) {
  if (!options.extension_ids.empty())
    return fmt::format("local API: allowed browser extensions: {}", fmt::join(options.extension_ids, ", "));
  return options.any_extension_when_empty ? "local API: allowed browser extensions: any (development build)"
                                          : "local API: allowed browser extensions: none";
}

bool is_extension_origin(const HttpRequest& request, const LocalApiOptions& options) {
  const std::string* origin = request.header("Origin");
  if (!origin || origin->empty() || !platform::is_printable_ascii(*origin)) return false;
  for (std::string_view scheme :
       {std::string_view("chrome-extension://"), std::string_view("safari-web-extension://")}) {
    if (!origin->starts_with(scheme)) continue;
    std::string_view id = std::string_view(*origin).substr(scheme.size());
    // An empty list is decided by the flag alone, but only for an origin with one of the two
    // schemes.
    if (options.extension_ids.empty()) return options.any_extension_when_empty;
    // The whole rest of the origin must equal an id, letter case included, so a trailing slash or
    // a port does not match.
    return std::find(options.extension_ids.begin(), options.extension_ids.end(), id) !=
           options.extension_ids.end();
  }
  return false;
}

}  // namespace quillo::server
