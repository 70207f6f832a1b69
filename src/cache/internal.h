#pragma once

// Helpers shared by the store's own sources; not part of its interface.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cache/database.h"
#include "cache/pending_writes.h"
#include "cache/worklogs.h"

namespace quillo::cache::detail {

// Reads the columns of the current row into fields and keeps the first error, so
// a row reader lists its columns once and checks for failure once at the end.
class RowReader {
 public:
  explicit RowReader(const Statement& statement) : statement_(statement) {}

  RowReader& read(int column, std::string& out) { return take(statement_.text(column), out); }
  RowReader& read(int column, std::optional<std::string>& out) {
    return take(statement_.optional_text(column), out);
  }
  RowReader& read(int column, std::int64_t& out) { return take(statement_.int64(column), out); }
  RowReader& read(int column, std::optional<std::int64_t>& out) {
    return take(statement_.optional_int64(column), out);
  }
  RowReader& read(int column, ReadOp& out) { return take(statement_.write_op(column), out); }
  RowReader& read(int column, WriteStatus& out) { return take(statement_.write_status(column), out); }
  RowReader& read(int column, SyncState& out) { return take(statement_.sync_state(column), out); }

  const std::optional<StoreError>& error() const { return error_; }

 private:
  template <class T>
  RowReader& take(StoreResult<T> value, T& out) {
    if (error_) return *this;
    if (value)
      out = std::move(*value);
    else
      error_ = value.error();
    return *this;
  }

  const Statement& statement_;
  std::optional<StoreError> error_;
};

// Prepares one statement, binds the values to "?1", "?2", ... in order and runs
// it to the end: the number of rows it changed.
template <class... Values>
StoreResult<std::int64_t> run(Connection& connection, std::string_view sql, const Values&... values) {
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(values...);
  return statement->run();
}

// The same for a statement whose changed-row count does not matter.
template <class... Values>
StoreResult<void> execute(Connection& connection, std::string_view sql, const Values&... values) {
  auto changed = run(connection, sql, values...);
  if (!changed) return std::unexpected(changed.error());
  return {};
}

inline constexpr const char* kWorklogColumns =
    "worklog_id, client_id, issue_id, issue_key, author_account_id, started_at_ms, duration_sec, "
    "comment, updated_at_ms, sync_state";

// Applies the changes the issue triggers queued to the search index (deletes in
// rowid order, then additions) and empties the queue; the caller holds the
// connection and, for more than one statement to stand together, a transaction.
StoreResult<void> apply_issue_search_queue(Connection& connection);

StoreResult<WorklogRow> read_worklog_row(const Statement& statement);

// Whole seconds, rounded towards the past also before 1970: the issues table's unit.
inline std::int64_t whole_seconds(std::int64_t ms) { return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000); }

// The pieces of a stop that run inside its one transaction: the issue's stub
// (kept when the issue is cached already; `now_s` in seconds) and the recent-issue
// entry of a worklog saved on it (none for an issue not cached).
StoreResult<void> insert_issue_stub(Connection& connection, std::string_view issue_key,
                                    std::string_view issue_id, std::int64_t now_s);
StoreResult<void> insert_recent_worklog(Connection& connection, std::string_view issue_id, std::int64_t now);

// The single-row writes of the worklog cache, on a connection the caller holds.
StoreResult<void> delete_worklog_row(Connection& connection, std::string_view worklog_id);
StoreResult<void> mark_worklog_synced(Connection& connection, std::string_view worklog_id, std::int64_t now);

// A setting's value (none when it is not set), and whether the pending-writes
// queue is held, on a connection the caller holds.
StoreResult<std::optional<std::string>> read_setting(Connection& connection, std::string_view key);
StoreResult<bool> read_pending_writes_held(Connection& connection);

// Queues (or folds into a waiting) delete write for a worklog, dropping its
// waiting update; runs inside the caller's transaction.
StoreResult<void> queue_delete_write(Connection& connection, std::string_view issue_id,
                                     std::string_view worklog_id, std::int64_t now);

// The temporary worklog id that writes queued behind a claimed create (or move)
// wait for: that of the worklog it makes here, none for other writes.
std::optional<std::string> awaited_worklog_id(const PendingWrite& claimed);

// Claims the first due write on a connection the caller holds, unless a write
// queued before it waits for one of the `awaited` temporary worklog ids (see
// awaited_worklog_id): that write becomes due once its create is booked and goes
// first, so nothing is claimed past it. The inner query walks the (status, id)
// index and stops at the first due write, so the claim costs the same however
// long the queue is.
StoreResult<std::optional<PendingWrite>> claim_next_write(Connection& connection, std::int64_t now,
                                                          const std::vector<std::string>& awaited = {});

// The two integers of a statement's one row (an aggregate always has one).
template <class... Values>
StoreResult<std::pair<std::int64_t, std::int64_t>> two_numbers(Connection& connection, const char* sql,
                                                               const Values&... values) {
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(values...);
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  auto first = statement->int64(0);
  if (!first) return std::unexpected(first.error());
  auto second = statement->int64(1);
  if (!second) return std::unexpected(second.error());
  return std::pair{*first, *second};
}

}  // namespace quillo::cache::detail
