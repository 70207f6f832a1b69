/*
 * Serves issue lists from the local cache and refills that cache from Jira. A refresh follows the
 * page tokens of one search, stores each page and reports progress after it. SyncStatus is shared
 * with get_sync_status and is locked only for short updates, so the status can be read while a
 * refresh is waiting on the network.
 */
#include "commands/issue_cache.h"

#include <fmt/format.h>

#include <mutex>
#include <unordered_map>

#include "cache/active_timer.h"
#include "cache/database.h"
#include "cache/settings.h"
#include "commands/issue_records.h"
#include "commands/jira_access.h"
#include "jira/jira.h"

namespace quillo::commands {

namespace {

constexpr const char* kRefreshJql =
    "NOT (statusCategory = \"Done\" AND updated < \"-14d\") ORDER BY updated DESC";
constexpr std::int64_t kPagePauseMs = 100;

// An absent time or count keeps the former value, while the error is always replaced. A failed
// refresh thus still shows when the last good one ended, and a successful one clears the old
// error.
void finish_status(SyncStatus& status, std::optional<std::int64_t> synced_at,
                   std::optional<std::uint32_t> count, std::optional<std::string> error) {
  std::lock_guard lock(status.mutex);
  status.is_syncing = false;
  if (synced_at) status.last_synced_at = synced_at;
  if (count) status.cached_count = *count;
  status.error = std::move(error);
}

}  // namespace

CommandResult<std::vector<cache::IssueRecord>> get_recent_issues(const platform::App& app,
                                                                 std::optional<std::uint32_t> limit) {
  auto& db = app.state<cache::Database>();
  const std::uint32_t rows_wanted = !limit ? 5 : (*limit == 0 ? 1 : *limit);
  auto recent = cache::recent_issues(db, rows_wanted);
  if (!recent) return std::unexpected(cache::to_string(recent.error()));
  std::vector<std::string> keys;
  keys.reserve(recent->size());
  for (const auto& row : *recent) keys.push_back(row.issue_key);
  // A failed read of the cache leaves the records as the recent list has them.
  auto cached = cache::get_issues_by_keys(db, keys);
  // The pointers lead into `cached`, which must stay alive and unchanged until the loop below is
  // done.
  std::unordered_map<std::string, const cache::CachedIssue*> by_key;
  if (cached)
    for (const auto& issue : *cached) by_key.emplace(issue.issue_key, &issue);
  std::vector<cache::IssueRecord> out;
  out.reserve(recent->size());
  for (auto& row : *recent) {
    // Looked up before the row's key is moved away. Walking `recent` keeps its order, whatever
    // order the cache answered in.
    auto it = by_key.find(row.issue_key);
    out.push_back(record_over(it == by_key.end() ? nullptr : it->second, std::move(row.issue_key),
                              std::move(row.issue_id), std::move(row.summary)));
  }
  return out;
}

CommandResult<std::vector<cache::IssueRecord>> search_issues_cache(const platform::App& app,
                                                                   std::string_view query) {
  auto rows = cache::search_cached_issues(app.state<cache::Database>(), query);
  if (!rows) return std::unexpected(cache::to_string(rows.error()));
  return cached_issues_to_records(*rows);
}

void upsert_issues_batch(const platform::App& app, const std::vector<cache::IssueCacheRow>& issues) {
  auto& db = app.state<cache::Database>();
  for (const auto& issue : issues) (void)cache::upsert_issue(db, issue);
}

CommandResult<void> refresh_cache(const platform::App& app, const ProgressSink& progress,
                                  std::optional<std::uint32_t> issue_limit, const FailureSink& report) {
  auto& status = app.state<SyncStatus>();
  auto& db = app.state<cache::Database>();
  {
    // Once the flag is set, each return below has to go through finish_status, or the status would
    // show a refresh running for good.
    std::lock_guard lock(status.mutex);
    status.is_syncing = true;
    status.error.reset();
  }
  auto client = jira_client_for(app);
  if (!client) {
    finish_status(status, std::nullopt, std::nullopt, client.error());
    progress(RefreshProgress{0, true, client.error()});
    return std::unexpected(client.error());
  }

  std::uint32_t synced = 0;
  std::optional<std::string> token;
  while (true) {
    auto page = jira::jira_search_jql_page(*client, kRefreshJql, token);
    if (!page) {
      const std::string text = jira::to_string(page.error());
      if (report) report(fmt::format("refresh_cache failed: {}", text));
      progress(RefreshProgress{synced, true, text});
      // Pages stored before the failure stay, so the count comes from the table; a successful run
      // reports the issues it took instead.
      auto count = cache::count_issues(db);
      finish_status(status, std::nullopt, count ? *count : 0, text);
      return std::unexpected(text);
    }
    std::vector<cache::IssueCacheRow> rows;
    for (const auto& issue : page->issues) {
      // With a limit of 150 and pages of 100, the first page gives 100 rows and the second stops
      // after 50. A limit of 0 still requests one page but takes nothing from it.
      if (issue_limit && synced + rows.size() >= *issue_limit) break;
      rows.push_back(issue_cache_row_from_jql(issue));
    }
    // A page is counted as taken even when storing it fails, as a failed single
    // issue would be.
    if (!rows.empty()) (void)cache::upsert_issues(db, rows);
    synced += static_cast<std::uint32_t>(rows.size());
    // An empty page ends the run even if it carries a token; otherwise such answers could keep the
    // loop going without progress.
    const bool done =
        (issue_limit && synced >= *issue_limit) || !page->next_page_token || page->issues.empty();
    progress(RefreshProgress{synced, done, std::nullopt});
    if (done) break;
    token = page->next_page_token;
    // Comes after the break, so there is a pause between two requests but none after the last.
    app.sleeper().sleep_ms(kPagePauseMs);
  }

  // Read once so that the stored setting and the status in memory carry the same time.
  const std::int64_t finished = app.now_ms();
  (void)cache::set_setting(db, "last_synced_at", std::to_string(finished));
  (void)cache::set_setting(db, "last_cached_count", std::to_string(synced));
  finish_status(status, finished, synced, std::nullopt);
  return {};
}

SyncStatusRecord get_sync_status(SyncStatus& status) {
  // All four fields are copied under one lock, so the answer does not mix two states of a refresh.
  std::lock_guard lock(status.mutex);
  return SyncStatusRecord{status.is_syncing, status.last_synced_at, status.cached_count, status.error};
}

}  // namespace quillo::commands
