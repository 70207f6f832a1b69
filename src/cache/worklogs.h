#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cache/database.h"

namespace quillo::cache {

// Whether a worklog id is a temporary one ("tmp_" and a counter) made here.
bool is_temporary_worklog_id(std::string_view worklog_id);

// One cached worklog row.
struct WorklogRow {
  std::string worklog_id{};
  std::optional<std::string> client_id{};
  std::string issue_id{};
  std::string issue_key{};
  std::string author_account_id{};
  std::int64_t started_at_ms = 0;
  std::int64_t duration_sec = 0;
  std::optional<std::string> comment{};
  std::int64_t updated_at_ms = 0;
  SyncState sync_state = SyncState::synced;

  bool operator==(const WorklogRow&) const = default;
};

// A worklog fetched from Jira, ready for the cache.
struct FetchedWorklog {
  std::string worklog_id{};
  std::string issue_id{};
  std::string issue_key{};
  std::string author_account_id{};
  std::int64_t started_at_ms = 0;
  std::int64_t duration_sec = 0;
  std::optional<std::string> comment{};

  bool operator==(const FetchedWorklog&) const = default;
};

// An (issue id, issue key) pair.
using IssueRef = std::pair<std::string, std::string>;

// The lists hide rows waiting for deletion; newest start first.
StoreResult<std::vector<WorklogRow>> worklogs_for_issue_id(Database& db, std::string_view issue_id);
StoreResult<std::vector<WorklogRow>> worklogs_for_issue_key(Database& db, std::string_view issue_key);
// Both bounds inclusive.
StoreResult<std::vector<WorklogRow>> worklogs_in_range(Database& db, std::int64_t start_ms,
                                                       std::int64_t end_ms);
// The rows of `worklogs_in_range`, in its order, each handed to `take` as soon
// as it is read (while the lock is held; `take` must not use the store), so a
// caller building its own records moves each row once instead of gathering a
// list first. A row that cannot be read ends the walk with its error, after
// the rows before it were taken: the caller drops what it took then.
StoreResult<void> visit_worklogs_in_range(Database& db, std::int64_t start_ms, std::int64_t end_ms,
                                          const std::function<void(WorklogRow&)>& take);
StoreResult<std::vector<IssueRef>> issues_with_worklogs_in_range(Database& db, std::int64_t start_ms,
                                                                 std::int64_t end_ms);
// Issues whose rows in the range are unsent or were written at or after `since_ms`.
StoreResult<std::vector<IssueRef>> issues_with_changed_worklogs_in_range(Database& db, std::int64_t start_ms,
                                                                         std::int64_t end_ms,
                                                                         std::int64_t since_ms);

// Stores an issue's fetched worklogs in one transaction: rows with local changes
// win over the fetch; synced rows of the issue that the list lacks and that were
// written more than a minute ago are deleted.
StoreResult<void> replace_synced_worklogs(Database& db, std::string_view issue_id,
                                          const std::vector<FetchedWorklog>& worklogs);

// Runs on a connection its caller already holds.
StoreResult<std::optional<SyncState>> get_worklog_sync_state(Connection& connection,
                                                             std::string_view worklog_id);
StoreResult<std::optional<std::int64_t>> get_worklog_started_at(Database& db, std::string_view worklog_id);
// One row by id, whatever its state (also a row waiting for deletion).
StoreResult<std::optional<WorklogRow>> get_worklog_row(Database& db, std::string_view worklog_id);
StoreResult<void> delete_worklog_row(Database& db, std::string_view worklog_id);
StoreResult<void> mark_worklog_synced(Database& db, std::string_view worklog_id);

StoreResult<bool> is_range_covered(Database& db, std::string_view start_date, std::string_view end_date);
StoreResult<void> mark_range_covered(Database& db, std::string_view start_date, std::string_view end_date);

}  // namespace quillo::cache
