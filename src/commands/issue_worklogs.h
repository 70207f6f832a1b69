#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cache/database.h"
#include "cache/worklogs.h"
#include "commands/result.h"
#include "commands/worklog_records.h"
#include "jira/jira.h"
#include "platform/app.h"

namespace quillo::commands {

// Answer of `get_worklogs`: {"worklogs","fromCache","offlineUncached"}.
struct WorklogsResult {
  std::vector<WorklogRecord> worklogs;
  bool from_cache = true;
  // The empty list comes from a cache that has never seen the issue.
  bool offline_uncached = false;

  bool operator==(const WorklogsResult&) const = default;
};
nlohmann::ordered_json to_json(const WorklogsResult& result);

// An issue's cached worklogs are fresh for this long after its last fetch.
inline constexpr std::int64_t kIssueWorklogsFreshMs = 30000;

// Command `get_worklogs`: the cache at once; waits for Jira only for an issue the
// cache has never seen while Jira is reachable; refreshes a stale issue in the
// background (then `worklogs-refreshed`).
CommandResult<WorklogsResult> get_worklogs(const platform::App& app, std::string issue_key);

// The cached rows of the issue (by its cached id, else by key); never fails.
WorklogsResult cached_issue_worklogs(cache::Database& db, std::string_view issue_key);
// No marker, an unreadable one, or one older than 30000 ms.
bool issue_worklogs_stale(cache::Database& db, std::string_view issue_key);
// Fetches the issue's worklogs, stores them and answers what the store then
// holds (rows waiting for deletion left out); a failed fetch answers the cache.
CommandResult<WorklogsResult> refresh_issue_worklogs(const platform::App& app, cache::Database& db,
                                                     const std::string& issue_key);
// Background form: emits `worklogs-refreshed` when Jira delivered.
void refresh_issue_worklogs_task(const platform::App& app, cache::Database& db, const std::string& issue_key);

// Stores a fetch (pending local changes win) and sets the issue's coverage
// marker; answers the issue id it used, if any.
std::optional<std::string> store_issue_worklogs(cache::Database& db, const std::string& issue_key,
                                                const std::vector<jira::WorklogEntry>& fetched);

// Conversions of fetched worklogs.
// None when Jira's start cannot be read: such an entry is left out rather than stored
// as 1970, which a later edit would send back to Jira.
std::optional<cache::FetchedWorklog> worklog_row_from_jira(const jira::WorklogEntry& entry,
                                                           const std::string& issue_key);
using jira::adf_to_text;

}  // namespace quillo::commands
