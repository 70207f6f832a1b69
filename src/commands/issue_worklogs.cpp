/*
 * Serves the worklogs of one issue from the local store and keeps that store up to date from Jira.
 * get_worklogs reads the cache first, then returns it, waits for a refresh or starts one in the
 * background. A refresh fetches from Jira, writes through store_issue_worklogs and reads the rows
 * back, so its answer reflects the store and not the raw fetch. The coverage marker set on each
 * store tells a known empty issue from one never fetched and gives the age of the data.
 */
#include "commands/issue_worklogs.h"

#include "cache/issues.h"
#include "cache/settings.h"
#include "commands/jira_access.h"
#include "platform/core_events.h"
#include "sync/sync.h"

namespace quillo::commands {

namespace {

std::vector<WorklogRecord> records_from_rows(const std::vector<cache::WorklogRow>& rows) {
  std::vector<WorklogRecord> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(worklog_record_from_row(row));
  return out;
}

// A failed lookup counts as not covered, so an unreadable marker leads towards asking Jira.
bool covered(cache::Database& db, std::string_view issue_key) {
  auto result = cache::is_issue_covered(db, issue_key);
  return result && *result;
}

}  // namespace

nlohmann::ordered_json to_json(const WorklogsResult& result) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& record : result.worklogs) list.push_back(to_json(record));
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["worklogs"] = std::move(list);
  out["fromCache"] = result.from_cache;
  out["offlineUncached"] = result.offline_uncached;
  return out;
}

// The issue id comes from Jira's entry, but the key is the one the caller asked with, so the rows
// of one fetch share the same key.
std::optional<cache::FetchedWorklog> worklog_row_from_jira(const jira::WorklogEntry& entry,
                                                           const std::string& issue_key) {
  const auto started = jira::parse_jira_started(entry.started);
  if (!started) return std::nullopt;
  return cache::FetchedWorklog{
      .worklog_id = entry.id,
      .issue_id = entry.issue_id,
      .issue_key = issue_key,
      .author_account_id = entry.author.account_id,
      .started_at_ms = *started,
      .duration_sec = static_cast<std::int64_t>(entry.time_spent_seconds),
      .comment = adf_to_text(entry.comment),
  };
}

WorklogsResult cached_issue_worklogs(cache::Database& db, std::string_view issue_key) {
  // A failed lookup is treated like an issue that is not cached, and the rows are then searched by
  // key.
  auto issue = cache::get_issue_by_key(db, issue_key);
  auto rows = (issue && *issue) ? cache::worklogs_for_issue_id(db, (*issue)->issue_id)
                                : cache::worklogs_for_issue_key(db, issue_key);
  WorklogsResult result;
  if (rows) result.worklogs = records_from_rows(*rows);
  result.from_cache = true;
  // An empty list is reported as unknown only without a marker: a covered issue that has no
  // worklogs gives false here, because its emptiness was learned from Jira.
  result.offline_uncached = result.worklogs.empty() && !covered(db, issue_key);
  return result;
}

bool issue_worklogs_stale(cache::Database& db, std::string_view issue_key) {
  auto marker = cache::get_issue_covered_at(db, issue_key);
  if (!marker || !*marker) return true;
  // An age of exactly 30000 ms is still fresh; 30001 ms is stale.
  return db.clock().now_ms() - **marker > kIssueWorklogsFreshMs;
}

std::optional<std::string> store_issue_worklogs(cache::Database& db, const std::string& issue_key,
                                                const std::vector<jira::WorklogEntry>& fetched) {
  std::optional<std::string> issue_id;
  // The entries carry the issue id, but an empty fetch has none, so it is taken from the cached
  // issue. The empty list must still reach the replacement below, or worklogs deleted in Jira
  // would stay in the store. Without an id from either source no rows are replaced.
  if (!fetched.empty()) {
    issue_id = fetched.front().issue_id;
  } else if (auto issue = cache::get_issue_by_key(db, issue_key); issue && *issue) {
    issue_id = (*issue)->issue_id;
  }
  if (issue_id) {
    std::vector<cache::FetchedWorklog> rows;
    rows.reserve(fetched.size());
    for (const auto& entry : fetched) {
      // Entries whose start cannot be read are skipped one by one; the rest of the fetch is still
      // stored.
      if (auto row = worklog_row_from_jira(entry, issue_key)) rows.push_back(std::move(*row));
    }
    (void)cache::replace_synced_worklogs(db, *issue_id, rows);
  }
  // Recorded also when nothing could be stored: Jira has been asked.
  (void)cache::set_issue_covered_at(db, issue_key);
  return issue_id;
}

// Only a client that cannot be built gives an error. A failed fetch returns the cached answer,
// which callers recognise by from_cache being true.
CommandResult<WorklogsResult> refresh_issue_worklogs(const platform::App& app, cache::Database& db,
                                                     const std::string& issue_key) {
  auto client = jira_client_for(app);
  if (!client) return std::unexpected(client.error());
  auto fetched = jira::jira_get_issue_worklogs(*client, issue_key);
  if (!fetched) {
    record_jira_failure(app, fetched.error());
    return cached_issue_worklogs(db, issue_key);
  }
  sync::set_connectivity(app, true);
  const auto issue_id = store_issue_worklogs(db, issue_key, *fetched);
  // Read after the store step and by the id it used, with the key as substitute when there was
  // none.
  auto rows =
      issue_id ? cache::worklogs_for_issue_id(db, *issue_id) : cache::worklogs_for_issue_key(db, issue_key);
  // The answer is what the store now holds, even when that is empty: Jira's list
  // would bring back worklogs the user deleted here and that wait to be sent.
  WorklogsResult result;
  if (rows) result.worklogs = records_from_rows(*rows);
  result.from_cache = false;
  result.offline_uncached = false;
  return result;
}

void refresh_issue_worklogs_task(const platform::App& app, cache::Database& db,
                                 const std::string& issue_key) {
  auto refreshed = refresh_issue_worklogs(app, db, issue_key);
  // from_cache is false only when the fetch succeeded, so a refresh that fell back to the cache
  // emits no event and listeners do not reload for nothing.
  if (refreshed && !refreshed->from_cache) (void)app.emit(platform::events::kWorklogsRefreshed, issue_key);
}

CommandResult<WorklogsResult> get_worklogs(const platform::App& app, std::string issue_key) {
  const bool online = sync::is_online(app);
  auto& db = app.state<cache::Database>();
  WorklogsResult cached = cached_issue_worklogs(db, issue_key);
  if (!online) return cached;
  // Only this case makes the caller wait. Rows without a marker are returned at once and refreshed
  // in the background, since a missing marker counts as stale. With a marker 45000 ms old the
  // cached list is likewise returned first and the task follows; at 10000 ms no task is started.
  if (!covered(db, issue_key) && cached.worklogs.empty()) return refresh_issue_worklogs(app, db, issue_key);
  if (issue_worklogs_stale(db, issue_key)) {
    // The database state lives until exit, so the task may keep a reference.
    app.spawn([app, &db, issue_key] { refresh_issue_worklogs_task(app, db, issue_key); });
  }
  return cached;
}

}  // namespace quillo::commands
