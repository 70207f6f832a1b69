#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cache/issues.h"
#include "commands/result.h"
#include "platform/app.h"

namespace quillo::commands {

// Keeps letters and digits (in the Unicode sense), white space, '-', '.' and
// '_', and trims white space at both ends: no quote, backslash or operator of
// the user's text can reach a JQL string.
std::string normalize_search_query(std::string_view text);

// Letters or '_' before the first '-', at least one ASCII digit after it, nothing else.
bool looks_like_issue_key(std::string_view cleaned);

// The JQL of a search for a cleaned query.
std::string search_jql(std::string_view cleaned);

// While Jira is marked unreachable the searches and the uncached lookup answer
// from the cache at once instead of waiting for a connection per keystroke; a
// transport failure marks Jira unreachable until the sync loop's probe finds it
// again.
CommandResult<std::vector<cache::IssueRecord>> get_my_open_issues(const platform::App& app);
std::vector<cache::IssueRecord> search_jira_issues(const platform::App& app, const std::string& query);
CommandResult<std::vector<cache::IssueRecord>> get_suggested_issues(const platform::App& app);
CommandResult<std::optional<std::string>> resolve_issue_id_by_key(const platform::App& app,
                                                                  const std::string& issue_key);

}  // namespace quillo::commands
