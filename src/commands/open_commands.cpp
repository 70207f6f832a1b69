/*
 * Opens web addresses and Jira issue pages in the user's browser. open_url filters the address it
 * is given, while open_jira_issue checks the key and builds the address from the configured site;
 * both end in open_in_browser.
 */
#include "commands/open_commands.h"

#include <fmt/format.h>

#include "jira/config.h"
#include "jira/http.h"
#include "platform/program_launcher.h"

namespace quillo::commands {

namespace {

bool is_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

bool is_openable_url(std::string_view url) {
  if (url.starts_with("https://")) return true;
  if (!url.starts_with("http://localhost:") && !url.starts_with("http://127.0.0.1:")) return false;
  const auto origin = jira::detail::parse_origin(url);
  return origin && !origin->has_userinfo && (origin->host == "localhost" || origin->host == "127.0.0.1");
}

CommandResult<void> open_in_browser(const platform::App& app, const std::string& url) {
  // A registered launcher is final: if it fails, its error is returned and the backend opener is
  // not tried.
  if (auto* launcher = app.try_state<platform::ProgramLauncher>()) {
    auto launched = launcher->launch(platform::browser_command(url));
    if (!launched) return std::unexpected(launched.error());
    return {};
  }
  auto opened = app.open_url(url);
  if (!opened) return std::unexpected(opened.error());
  return {};
}

CommandResult<void> open_url(const platform::App& app, const std::string& url) {
  if (!is_openable_url(url))
    return std::unexpected(std::string("only https URLs or local http URLs are allowed"));
  return open_in_browser(app, url);
}

CommandResult<void> open_jira_issue(const platform::App& app, const std::string& issue_key) {
  for (const char c : issue_key)
    if (!is_key_char(c)) return std::unexpected(std::string("invalid issue key"));
  auto config = jira::load_jira_config();
  if (!config) return std::unexpected(jira::to_string(config.error()));
  // Trailing slashes are removed so that the path does not begin with a double slash.
  std::string base = config->jira_base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return open_in_browser(app, fmt::format("{}/browse/{}", base, issue_key));
}

}  // namespace quillo::commands
