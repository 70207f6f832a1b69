#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cache/database.h"
#include "cache/issues.h"
#include "commands/result.h"
#include "commands/worklog_records.h"
#include "jira/jira.h"
#include "platform/app.h"

namespace quillo::commands {

// Answer of `get_worklog_range`; all six keys always written.
struct WorklogRangeResult {
  std::vector<cache::IssueRecord> issues;
  std::vector<WorklogRangeEntry> entries;
  bool partial = false;
  bool from_cache = false;
  bool offline_uncached = false;
  bool revalidating = false;

  bool operator==(const WorklogRangeResult&) const = default;
};
nlohmann::ordered_json to_json(const WorklogRangeResult& result);
// The same answer as text, byte for byte what json_text(to_json(result))
// writes, made without the tree of values: a month of many thousand entries
// costs one string instead of a value per key.
std::string write_json(const WorklogRangeResult& result);

inline constexpr std::int64_t kSearchRetryFirstWaitMs = 700;
inline constexpr std::int64_t kSearchRetrySecondWaitMs = 2000;
inline constexpr std::int64_t kIssueRefreshFirstWaitMs = 800;
inline constexpr std::size_t kRefreshBatchSize = 6;

// The memo key, progress payload and log prefix of a range: "{start}..{end}".
std::string range_label(std::string_view start_date, std::string_view end_date);

// Command `get_worklog_range`: answers at once from the cache (offline, or a
// range loaded before without a remembered list), from the remembered issue list,
// or after a fresh issue search (cold); a background load then brings the
// range's worklogs up to date with `worklog-range-progress` events.
CommandResult<WorklogRangeResult> get_worklog_range(const platform::App& app, std::string start_date,
                                                    std::string end_date, std::int64_t start_ms,
                                                    std::int64_t end_ms, bool force_fresh);

// The answer from an issue list: the listed issues plus the issues of local
// worklogs that are unsent or changed within two minutes.
CommandResult<WorklogRangeResult> build_range_answer(cache::Database& db,
                                                     std::vector<cache::IssueRecord> issues,
                                                     std::int64_t start_ms, std::int64_t end_ms);
// The answer from the local store alone; never fails.
WorklogRangeResult range_answer_from_cache(cache::Database& db, std::string_view start_date,
                                           std::string_view end_date, std::int64_t start_ms,
                                           std::int64_t end_ms);

// The issue search with up to three attempts: a retry follows only a transport
// failure, after 700 ms and then 2000 ms (waits through the app's sleeper).
std::expected<std::vector<cache::IssueRecord>, jira::JiraError> search_worklog_issues_with_retries(
    const platform::App& app, const jira::JiraClient& client, cache::Database& db,
    std::string_view start_date, std::string_view end_date);

// The background revalidation of a range whose revalidation mark the caller
// holds. However it ends, the mark is ended. Without a list it searches first.
void load_worklog_range(const platform::App& app, const jira::JiraClient& client, const std::string& label,
                        const std::string& start_date, const std::string& end_date,
                        std::optional<std::vector<cache::IssueRecord>> issues, cache::Database& db,
                        bool force_fresh);

// The refresh age limit of a load over `issue_count` listed issues.
std::int64_t refresh_age_limit_ms(std::size_t issue_count, bool force_fresh);

// One issue's worklogs from Jira into the store, three attempts (waits of 800 and
// 2400 ms); true when Jira answered. Never changes the connectivity.
bool refresh_range_issue_worklogs(const platform::App& app, const jira::JiraClient& client,
                                  const std::string& issue_key, cache::Database& db);

}  // namespace quillo::commands
