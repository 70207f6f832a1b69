#pragma once

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cache/database.h"
#include "cache/issues.h"
#include "commands/result.h"
#include "jira/jira.h"
#include "platform/app.h"

namespace quillo::commands {

// Answer of `get_worklog_issues`: {"issues","fromCache","offlineUncached"}.
struct WorklogIssuesResult {
  std::vector<cache::IssueRecord> issues;
  bool from_cache = false;
  bool offline_uncached = false;

  bool operator==(const WorklogIssuesResult&) const = default;
};
nlohmann::ordered_json to_json(const WorklogIssuesResult& result);

// Issue key -> issue, for the found issues and every ancestor fetched so far.
using IssueMap = std::map<std::string, jira::JqlIssue, std::less<>>;

// The epic of an issue: its key and, when known, its summary.
using EpicRef = std::pair<std::string, std::optional<std::string>>;

inline constexpr int kMaxWorklogSearchPages = 30;
inline constexpr int kMaxAncestorRounds = 5;

// The issues holding the current user's worklogs from `first_day` to
// `last_day`, in Jira's order, each with its epic and initiative (found through
// up to five rounds of ancestor requests); every found issue is also written to
// the issue cache.
std::expected<std::vector<cache::IssueRecord>, jira::JiraError> search_worklog_issues(
    const jira::JiraClient& client, cache::Database& db, std::string_view first_day,
    std::string_view last_day);

std::optional<EpicRef> resolve_epic(const jira::JqlIssue& issue, const IssueMap& issues);

// The worklog query of a span; the days are escaped as JQL string contents.
std::string worklog_search_jql(std::string_view first_day, std::string_view last_day);

// Command `get_worklog_issues`.
CommandResult<WorklogIssuesResult> get_worklog_issues(const platform::App& app, std::string start_date,
                                                      std::string end_date);
// The same from the local store alone; never fails.
WorklogIssuesResult worklog_issues_from_cache(cache::Database& db, std::string_view start_date,
                                              std::string_view end_date);

}  // namespace quillo::commands
