#pragma once

#include <string>
#include <string_view>

#include "commands/result.h"
#include "platform/app.h"

namespace quillo::commands {

// Whether open_url may hand a URL on: any https:// URL, and http:// only to
// exactly localhost or 127.0.0.1 with a port and no user-info. The URL is
// parsed, so "http://localhost:@evil.example/" (user-info "localhost:") is refused.
bool is_openable_url(std::string_view url);

// Hands the URL to a registered platform::ProgramLauncher as the desktop's
// default handler (xdg-open URL), else to the desktop backend's URL opener.
CommandResult<void> open_in_browser(const platform::App& app, const std::string& url);

CommandResult<void> open_url(const platform::App& app, const std::string& url);
// "{site}/browse/{key}" on the configured site; only letters, digits, '-' and '_'.
CommandResult<void> open_jira_issue(const platform::App& app, const std::string& issue_key);

}  // namespace quillo::commands
