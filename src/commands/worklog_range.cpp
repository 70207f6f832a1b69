/*
 * Answers which worklogs and issues fall in a date range, quickly from local data where possible,
 * while a background load brings that data up to date. A request takes one of three paths: cache
 * only when offline, an immediate answer plus a background load when the range is known, or a Jira
 * search first when it is not or when fresh data is forced. The load refreshes stale issues in
 * batches and emits progress events so that listeners can ask again. RangeMemo ties the paths
 * together: it remembers issue lists and marks which ranges are being revalidated.
 */
#include "commands/worklog_range.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <utility>

#include "cache/settings.h"
#include "cache/worklogs.h"
#include "commands/issue_worklogs.h"
#include "commands/jira_access.h"
#include "commands/range_issues.h"
#include "commands/range_memo.h"
#include "commands/task_batch.h"
#include "commands/worklog_search.h"
#include "platform/core_events.h"
#include "platform/diagnostics.h"
#include "platform/json_parse.h"
#include "platform/json_writer.h"
#include "sync/sync.h"

namespace quillo::commands {

namespace {

// Two minutes, the time for which a synced row of an issue outside the list still counts as
// recently changed.
constexpr std::int64_t kRecentlyChangedMs = 120000;
constexpr int kIssueRefreshAttempts = 3;

const char* bool_text(bool value) { return value ? "true" : "false"; }

void emit_progress(const platform::App& app, const std::string& label) {
  (void)app.emit(platform::events::kWorklogRangeProgress, label);
}

// Ends the revalidation mark when the load ends in any way, an exception or a
// task that never ran included, so the range is revalidated again later.
class RevalidationMark {
 public:
  // The members are initialised in the order they are declared, so app_ must stay above memo_,
  // which is fetched from it.
  RevalidationMark(platform::App app, std::string label)
      : app_(std::move(app)), memo_(app_.state<RangeMemo>()), label_(std::move(label)) {}
  RevalidationMark(const RevalidationMark&) = delete;
  RevalidationMark& operator=(const RevalidationMark&) = delete;
  ~RevalidationMark() { end(); }

  // The mark is ended by someone else from now on.
  void disarm() { ended_.store(true); }

  void end() {
    // The exchange lets only the first call through, so an explicit end followed by the
    // destructor, or a disarmed mark, does not end the revalidation again.
    if (ended_.exchange(true)) return;
    memo_.end_revalidation(label_, app_.now_ms());
  }

 private:
  platform::App app_;  // keeps the memo alive
  RangeMemo& memo_;
  std::string label_;
  std::atomic<bool> ended_ = false;
};

// Call it only after begin_revalidation has answered true, since the task ends that mark. The
// strings and the client are copied into the task, but db is held by reference and must outlive
// it.
void spawn_load(const platform::App& app, const jira::JiraClient& client, const std::string& label,
                const std::string& start_date, const std::string& end_date,
                std::optional<std::vector<cache::IssueRecord>> issues, cache::Database& db,
                bool force_fresh) {
  // Held by the task: when the runtime drops the task without running it, the
  // mark still ends. A task that runs hands the mark over to the load.
  auto unrun = std::make_shared<RevalidationMark>(app, label);
  app.spawn([app, client, label, start_date, end_date, issues = std::move(issues), &db, force_fresh, unrun] {
    // Without this, the mark would end a second time when the closure is destroyed, possibly after
    // a newer revalidation of the same range has begun.
    unrun->disarm();
    load_worklog_range(app, client, label, start_date, end_date, issues, db, force_fresh);
  });
}

std::int64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
      .count();
}

}  // namespace

// Writes the same keys in the same order as write_json, so a field added to one belongs in the
// other too.
nlohmann::ordered_json to_json(const WorklogRangeResult& result) {
  nlohmann::ordered_json issues = nlohmann::ordered_json::array();
  for (const auto& issue : result.issues) issues.push_back(cache::to_json(issue));
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  for (const auto& entry : result.entries) entries.push_back(to_json(entry));
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["issues"] = std::move(issues);
  out["entries"] = std::move(entries);
  out["partial"] = result.partial;
  out["fromCache"] = result.from_cache;
  out["offlineUncached"] = result.offline_uncached;
  out["revalidating"] = result.revalidating;
  return out;
}

// Builds the text directly instead of through a JSON tree for every entry, which saves allocations
// on long ranges. Only the issues still go through a tree, one at a time.
std::string write_json(const WorklogRangeResult& result) {
  std::string out;
  // About 180 bytes an entry.
  out.reserve(64 + result.issues.size() * 256 + result.entries.size() * 192);
  out += "{\"issues\":[";
  bool first = true;
  for (const auto& issue : result.issues) {
    // The exchange returns the old value: true for the first element, which gets no comma, and
    // false for those after it.
    if (!std::exchange(first, false)) out += ',';
    out += platform::json_text(cache::to_json(issue));
  }
  out += "],\"entries\":[";
  first = true;
  for (const auto& entry : result.entries) {
    if (!std::exchange(first, false)) out += ',';
    append_json(out, entry);
  }
  out += "],\"partial\":";
  platform::append_json_bool(out, result.partial);
  out += ",\"fromCache\":";
  platform::append_json_bool(out, result.from_cache);
  out += ",\"offlineUncached\":";
  platform::append_json_bool(out, result.offline_uncached);
  out += ",\"revalidating\":";
  platform::append_json_bool(out, result.revalidating);
  out += '}';
  return out;
}

// The label is the key for the memo and the revalidation mark and the payload of the progress
// event, so it must be formed the same way everywhere.
std::string range_label(std::string_view start_date, std::string_view end_date) {
  return fmt::format("{}..{}", start_date, end_date);
}

namespace {

// One entry made from a row read just now, the row's texts moved into it.
void append_entry(std::vector<WorklogRangeEntry>& entries, cache::WorklogRow& row) {
  // The row's issue key is moved out here, so callers must have finished with it before this call.
  WorklogRangeEntry& entry = entries.emplace_back();
  entry.issue_key = std::move(row.issue_key);
  fill_worklog_record(entry.worklog, row);
}

}  // namespace

// Combines a known issue list with the rows in the store. A row of an issue outside the list is
// kept if it is not yet synced or was changed recently, because a list from Jira may not include
// it yet.
CommandResult<WorklogRangeResult> build_range_answer(cache::Database& db,
                                                     std::vector<cache::IssueRecord> issues,
                                                     std::int64_t start_ms, std::int64_t end_ms) {
  std::set<std::string, std::less<>> keys;
  for (const auto& issue : issues) keys.insert(issue.issue_key);
  // With the clock at 1000000 the cutoff is 880000: a synced row of an unlisted issue updated at
  // 879999 is left out, one updated at 880000 stays.
  const std::int64_t cutoff = db.clock().now_ms() - kRecentlyChangedMs;
  WorklogRangeResult result;
  std::vector<cache::IssueRef> added;
  auto walked = cache::visit_worklogs_in_range(db, start_ms, end_ms, [&](cache::WorklogRow& row) {
    if (!keys.contains(row.issue_key)) {
      if (row.sync_state == cache::SyncState::synced && row.updated_at_ms < cutoff) return;
      // Registering the key adds the issue only once, and further rows of it pass without the age
      // test.
      keys.insert(row.issue_key);
      added.emplace_back(row.issue_id, row.issue_key);
    }
    append_entry(result.entries, row);
  });
  if (!walked) return std::unexpected(cache::to_string(walked.error()));
  // Records for the added issues are fetched after the walk in one call and follow the given ones
  // in the answer.
  for (auto& record : cached_issues_or_stubs(db, added)) issues.push_back(std::move(record));
  result.issues = std::move(issues);
  return result;
}

// Here the rows decide the issues: no list filters them and their age does not matter. A failed
// read gives an empty answer, not an error.
WorklogRangeResult range_answer_from_cache(cache::Database& db, std::string_view start_date,
                                           std::string_view end_date, std::int64_t start_ms,
                                           std::int64_t end_ms) {
  WorklogRangeResult result;
  std::set<std::string, std::less<>> seen;
  std::vector<cache::IssueRef> issues;
  auto walked = cache::visit_worklogs_in_range(db, start_ms, end_ms, [&](cache::WorklogRow& row) {
    if (!seen.contains(row.issue_key)) {
      seen.insert(row.issue_key);
      issues.emplace_back(row.issue_id, row.issue_key);
    }
    append_entry(result.entries, row);
  });
  if (walked) {
    result.issues = cached_issues_or_stubs(db, issues);
  } else {
    // A failed read answers no rows, not the ones read before the failure.
    result.entries.clear();
  }
  auto covered = cache::is_range_covered(db, start_date, end_date);
  result.from_cache = true;
  // True only when there is nothing to show and the range is not known to have been loaded. An
  // empty range that was covered is simply empty; a failed coverage lookup counts as not covered.
  result.offline_uncached = result.entries.empty() && !(covered && *covered);
  return result;
}

std::expected<std::vector<cache::IssueRecord>, jira::JiraError> search_worklog_issues_with_retries(
    const platform::App& app, const jira::JiraClient& client, cache::Database& db,
    std::string_view start_date, std::string_view end_date) {
  // Two waits, so at most three searches. This blocks the calling thread while it sleeps.
  static constexpr std::int64_t kWaits[] = {kSearchRetryFirstWaitMs, kSearchRetrySecondWaitMs};
  auto found = search_worklog_issues(client, db, start_date, end_date);
  for (std::int64_t wait : kWaits) {
    // Only an offline error is worth repeating; a success or another kind of error is returned at
    // once.
    if (found || !jira::is_offline_error(found.error())) break;
    app.sleeper().sleep_ms(wait);
    found = search_worklog_issues(client, db, start_date, end_date);
  }
  return found;
}

// The more issues a range has, the older their data may get, which limits the number of requests:
// 30 issues allow one minute, 31 allow three, 121 allow ten.
std::int64_t refresh_age_limit_ms(std::size_t issue_count, bool force_fresh) {
  if (force_fresh) return 0;
  if (issue_count <= 30) return 60000;
  if (issue_count <= 120) return 180000;
  return 600000;
}

bool refresh_range_issue_worklogs(const platform::App& app, const jira::JiraClient& client,
                                  const std::string& issue_key, cache::Database& db) {
  std::int64_t wait = kIssueRefreshFirstWaitMs;
  for (int attempt = 1;; ++attempt) {
    auto fetched = jira::jira_get_issue_worklogs(client, issue_key);
    if (fetched) {
      (void)store_issue_worklogs(db, issue_key, *fetched);
      return true;
    }
    // Checked before sleeping, so the last failure returns without a pointless wait.
    if (attempt == kIssueRefreshAttempts) {
      platform::diag_line(fmt::format("[range] worklog refresh failed for {}: {}", issue_key,
                                      jira::to_string(fetched.error())));
      return false;
    }
    app.sleeper().sleep_ms(wait);
    // With a first wait of w, the second is 3w, so three failed attempts sleep 4w in total.
    wait *= 3;
  }
}

void load_worklog_range(const platform::App& app, const jira::JiraClient& client, const std::string& label,
                        const std::string& start_date, const std::string& end_date,
                        std::optional<std::vector<cache::IssueRecord>> issues, cache::Database& db,
                        bool force_fresh) {
  // Created before anything can return or throw, so each way out ends the revalidation that the
  // caller began.
  RevalidationMark mark(app, label);
  RangeMemo& memo = app.state<RangeMemo>();
  // Read before the search, so that store_issues_since can compare it with the memo's state once
  // the search is over.
  const std::uint64_t generation = memo.generation();
  // A caller that has just searched passes its list, and the search is not made twice.
  if (!issues) {
    auto found = search_worklog_issues_with_retries(app, client, db, start_date, end_date);
    if (!found) {
      record_jira_failure(app, found.error());
      platform::diag_line(
          fmt::format("[range] bg {}: issue list failed: {}", label, jira::to_string(found.error())));
      return;
    }
    sync::set_connectivity(app, true);
    (void)cache::mark_range_covered(db, start_date, end_date);
    // Merged before the list is stored and used, so the remembered list and the refresh below both
    // include the local issues.
    merge_local_range_issues(db, start_date, end_date, *found);
    memo.store_issues_since(label, *found, generation);
    // The first progress event, sent before any worklogs are fetched, lets listeners show the new
    // issue list early.
    emit_progress(app, label);
    issues = std::move(*found);
  }

  const std::int64_t age_limit = refresh_age_limit_ms(issues->size(), force_fresh);
  // Taken once, so all issues are measured against the same moment.
  const std::int64_t now = app.now_ms();
  std::vector<std::string> stale;
  for (const auto& issue : *issues) {
    auto covered_at = cache::get_issue_covered_at(db, issue.issue_key);
    // An issue with no known or readable coverage time is refreshed. With 40 issues the limit is
    // 180000 ms: one covered 200000 ms ago is stale, one covered 100000 ms ago is skipped.
    if (!covered_at || !*covered_at || now - **covered_at > age_limit) stale.push_back(issue.issue_key);
  }

  bool failed = false;
  // One batch finishes before the next starts, which bounds the requests running at once and gives
  // a progress event after each batch.
  for (std::size_t first = 0; first < stale.size(); first += kRefreshBatchSize) {
    std::vector<std::function<bool()>> jobs;
    for (std::size_t i = first; i < stale.size() && i < first + kRefreshBatchSize; ++i)
      jobs.push_back([&app, &client, &db, key = stale[i]] {
        // The job borrows app, client and db by reference, so it must finish before this function
        // returns; run_tasks_and_wait provides that. The key is the job's own copy.
        return refresh_range_issue_worklogs(app, client, key, db);
      });
    for (bool ok : run_tasks_and_wait(app, std::move(jobs)))
      if (!ok) failed = true;
    emit_progress(app, label);
  }

  // Ended before the last event, so a listener that asks again on that event no longer finds this
  // load running.
  mark.end();
  emit_progress(app, label);
  if (!stale.empty())
    platform::diag_line(
        fmt::format("[range] bg {}: refreshed {} issues, failed={}", label, stale.size(), bool_text(failed)));
}

CommandResult<WorklogRangeResult> get_worklog_range(const platform::App& app, std::string start_date,
                                                    std::string end_date, std::int64_t start_ms,
                                                    std::int64_t end_ms, bool force_fresh) {
  auto& db = app.state<cache::Database>();
  RangeMemo& memo = app.state<RangeMemo>();
  const auto started = std::chrono::steady_clock::now();
  const std::string label = range_label(start_date, end_date);

  // Checked before the client is made, so an offline answer does not need a working Jira
  // configuration.
  if (!sync::is_online(app)) {
    WorklogRangeResult answer = range_answer_from_cache(db, start_date, end_date, start_ms, end_ms);
    platform::diag_line(fmt::format("[range] {} OFFLINE → cache: {} entries", label, answer.entries.size()));
    return answer;
  }

  auto client = jira_client_for(app);
  if (!client) return std::unexpected(client.error());

  std::optional<std::vector<cache::IssueRecord>> remembered = memo.remembered_issues(label);
  auto covered_result = cache::is_range_covered(db, start_date, end_date);
  // A failed coverage lookup counts as not covered and leads to the search below, unless the issue
  // list is remembered.
  const bool covered = covered_result && *covered_result;

  // The fast path needs either source: a remembered list or a covered range. Forced requests skip
  // it and wait for the search.
  if (!force_fresh && (covered || remembered)) {
    bool revalidating = false;
    if (memo.begin_revalidation(label, false, app.now_ms())) {
      // No issue list is passed, so the load searches for it again; what is answered now may be
      // out of date.
      spawn_load(app, *client, label, start_date, end_date, std::nullopt, db, false);
      revalidating = true;
    } else {
      // No new load was started, but one begun by an earlier request may still be running, and the
      // front end must know that more data will come.
      revalidating = memo.revalidation_running(label);
    }
    WorklogRangeResult answer;
    // The remembered list also brings issues without rows in the range; without it, the issues
    // come from the cached rows alone.
    if (remembered) {
      auto built = build_range_answer(db, std::move(*remembered), start_ms, end_ms);
      if (!built) return std::unexpected(built.error());
      answer = std::move(*built);
    } else {
      answer = range_answer_from_cache(db, start_date, end_date, start_ms, end_ms);
    }
    answer.revalidating = revalidating;
    platform::diag_line(fmt::format("[range] {} fast: {} issues, {} entries, syncing={}, {}ms", label,
                                    answer.issues.size(), answer.entries.size(), bool_text(revalidating),
                                    elapsed_ms(started)));
    return answer;
  }

  // The cold path: the caller waits for the search, but not for the worklogs. Those in the store
  // are answered now and the load brings the rest.
  const std::uint64_t generation = memo.generation();
  auto found = search_worklog_issues_with_retries(app, *client, db, start_date, end_date);
  if (found) {
    sync::set_connectivity(app, true);
    (void)cache::mark_range_covered(db, start_date, end_date);
    merge_local_range_issues(db, start_date, end_date, *found);
    memo.store_issues_since(label, *found, generation);
    bool revalidating = false;
    if (memo.begin_revalidation(label, true, app.now_ms())) {
      // The list is copied into the load before it is moved into the answer below; the other order
      // would hand the load an emptied list.
      spawn_load(app, *client, label, start_date, end_date, *found, db, force_fresh);
      revalidating = true;
    }
    auto built = build_range_answer(db, std::move(*found), start_ms, end_ms);
    if (!built) return std::unexpected(built.error());
    built->revalidating = revalidating;
    platform::diag_line(fmt::format("[range] {} cold: {} issues, {} entries now, syncing={}, {}ms", label,
                                    built->issues.size(), built->entries.size(), bool_text(revalidating),
                                    elapsed_ms(started)));
    return built;
  }

  const jira::JiraError& error = found.error();
  // Losing the connection is not an error for the caller: the state turns offline, which sends
  // later requests straight to the cache, and this one gets the cached answer.
  if (jira::is_offline_error(error)) {
    sync::set_connectivity(app, false);
    WorklogRangeResult answer = range_answer_from_cache(db, start_date, end_date, start_ms, end_ms);
    platform::diag_line(fmt::format("[range] {} TRANSPORT-FAIL ({}) → cache: {} entries", label,
                                    jira::to_string(error), answer.entries.size()));
    return answer;
  }
  // An API error is itself a reply from Jira, so the connection works. Other errors leave the
  // connectivity state as it was.
  if (is_api_error(error)) sync::set_connectivity(app, true);
  platform::diag_line(fmt::format("[range] {} API error: {}", label, jira::to_string(error)));
  return std::unexpected(jira::to_string(error));
}

}  // namespace quillo::commands
