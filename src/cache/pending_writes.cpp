#include "cache/pending_writes.h"

#include <nlohmann/json.hpp>

#include "cache/internal.h"

namespace quillo::cache {
namespace {

using detail::run;

constexpr const char* kWriteColumns =
    "id, op, issue_id, issue_key, worklog_id, new_issue_id, new_issue_key, old_issue_key, "
    "started_at_ms, duration_sec, comment, local_worklog_id, attempts";

constexpr const char* kRowColumns =
    "id, op, issue_id, issue_key, worklog_id, new_issue_id, new_issue_key, old_issue_key, "
    "started_at_ms, duration_sec, comment, local_worklog_id, attempts, idempotency_key, last_error, "
    "status, next_attempt_ms, created_at_ms, updated_at_ms";

// A write that names a worklog still known by its temporary id waits: Jira has
// no such worklog until the create is reconciled.
constexpr const char* kNamesNoTemporaryId = "(worklog_id IS NULL OR substr(worklog_id, 1, 4) != 'tmp_')";

StoreResult<PendingWrite> read_write(const Statement& s) {
  PendingWrite write;
  detail::RowReader row(s);
  row.read(0, write.id)
      .read(1, write.op)
      .read(2, write.issue_id)
      .read(3, write.issue_key)
      .read(4, write.worklog_id)
      .read(5, write.new_issue_id)
      .read(6, write.new_issue_key)
      .read(7, write.old_issue_key)
      .read(8, write.started_at_ms)
      .read(9, write.duration_sec)
      .read(10, write.comment)
      .read(11, write.local_worklog_id)
      .read(12, write.attempts);
  if (row.error()) return std::unexpected(*row.error());
  return write;
}

StoreResult<PendingWriteRow> read_row(const Statement& s) {
  auto write = read_write(s);
  if (!write) return std::unexpected(write.error());
  PendingWriteRow row;
  row.write = std::move(*write);
  detail::RowReader columns(s);
  columns.read(13, row.idempotency_key)
      .read(14, row.last_error)
      .read(15, row.status)
      .read(16, row.next_attempt_ms)
      .read(17, row.created_at_ms)
      .read(18, row.updated_at_ms);
  if (columns.error()) return std::unexpected(*columns.error());
  return row;
}

StoreResult<std::vector<PendingWriteRow>> read_rows(Statement& s) {
  std::vector<PendingWriteRow> rows;
  while (true) {
    auto step = s.step();
    if (!step) return std::unexpected(step.error());
    if (!*step) break;
    auto row = read_row(s);
    if (!row) return std::unexpected(row.error());
    rows.push_back(std::move(*row));
  }
  return rows;
}

template <class... Values>
StoreResult<bool> exists(Connection& connection, const char* sql, const Values&... values) {
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(values...);
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  return *row;
}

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

StoreResult<std::vector<PendingWrite>> due_writes(Connection& connection, std::int64_t now,
                                                  const char* limit) {
  auto statement = connection.prepare(
      std::string("SELECT ") + kWriteColumns +
      " FROM pending_writes WHERE status='queued' AND (next_attempt_ms IS NULL OR next_attempt_ms "
      "<= ?1) AND " +
      kNamesNoTemporaryId + " ORDER BY id ASC" + limit);
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(now);
  std::vector<PendingWrite> writes;
  while (true) {
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto write = read_write(*statement);
    if (!write) return std::unexpected(write.error());
    writes.push_back(std::move(*write));
  }
  return writes;
}

}  // namespace

StoreResult<std::vector<PendingWrite>> due_pending_writes(Database& db) {
  const std::int64_t now = db.clock().now_ms();
  auto connection = db.lock();
  return due_writes(*connection, now, "");
}

namespace {

// The first claim of a write keeps what it is about to send beside the values
// that later edits write (SET sees the row as it was before the statement).
constexpr const char* kKeepFirstTry =
    "tried_started_at_ms=CASE WHEN first_attempt_ms IS NULL THEN started_at_ms ELSE tried_started_at_ms END, "
    "tried_duration_sec=CASE WHEN first_attempt_ms IS NULL THEN duration_sec ELSE tried_duration_sec END, "
    "tried_comment=CASE WHEN first_attempt_ms IS NULL THEN comment ELSE tried_comment END, ";

// The temporary worklog id that writes queued behind a claimed create (or move)
// wait for: that of the worklog it makes here, none for other writes.
std::optional<std::string> awaited_id(const PendingWrite& claimed) {
  if (claimed.local_worklog_id && is_temporary_worklog_id(*claimed.local_worklog_id))
    return claimed.local_worklog_id;
  return std::nullopt;
}

// Claims the first due write on a connection the caller holds, unless a write
// queued before it waits for one of the `awaited` temporary worklog ids (see
// awaited_id): that write becomes due once its create is booked and goes
// first, so nothing is claimed past it. The inner query walks the (status, id)
// index and stops at the first due write, so the claim costs the same however
// long the queue is.
StoreResult<std::optional<PendingWrite>> claim_next(Connection& connection, std::int64_t now,
                                                    const std::vector<std::string>& awaited = {}) {
  std::string sql =
      std::string("UPDATE pending_writes SET status='in_flight', updated_at_ms=?1, ") + kKeepFirstTry +
      "first_attempt_ms=COALESCE(first_attempt_ms, ?1) WHERE status='queued' AND "
      "id = (SELECT id FROM pending_writes WHERE status='queued' AND (next_attempt_ms IS NULL OR "
      "next_attempt_ms <= ?1) AND " +
      kNamesNoTemporaryId + " ORDER BY id ASC LIMIT 1)";
  if (!awaited.empty()) {
    sql +=
        " AND NOT EXISTS (SELECT 1 FROM pending_writes w WHERE w.status='queued' "
        "AND w.id < pending_writes.id AND (w.next_attempt_ms IS NULL OR w.next_attempt_ms <= ?1) "
        "AND w.worklog_id IN (SELECT value FROM json_each(?2)))";
  }
  sql += std::string(" RETURNING ") + kWriteColumns;
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  statement->bind(1, now);
  if (!awaited.empty()) statement->bind(2, nlohmann::json(awaited).dump());
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<PendingWrite>{};
  auto write = read_write(*statement);
  if (!write) return std::unexpected(write.error());
  // Outside a transaction the statement commits when it has run to its end;
  // only then is the claim safe to act on.
  if (auto done = statement->run(); !done) return std::unexpected(done.error());
  return std::optional<PendingWrite>(std::move(*write));
}

}  // namespace

StoreResult<std::optional<PendingWrite>> claim_next_due_write(Database& db) {
  const std::int64_t now = db.clock().now_ms();
  auto connection = db.lock();
  return claim_next(*connection, now);
}

StoreResult<bool> mark_pending_write_in_flight(Database& db, std::int64_t id) {
  const std::int64_t now = db.clock().now_ms();
  auto connection = db.lock();
  auto changed =
      run(*connection,
          std::string("UPDATE pending_writes SET status='in_flight', updated_at_ms=?1, ") + kKeepFirstTry +
              "first_attempt_ms=COALESCE(first_attempt_ms, ?1) WHERE id=?2 AND status='queued' AND " +
              kNamesNoTemporaryId,
          now, id);
  if (!changed) return std::unexpected(changed.error());
  return *changed == 1;
}

StoreResult<void> record_pending_write_failure(Database& db, std::int64_t id, std::string_view error_text,
                                               std::int64_t delay_ms) {
  const std::int64_t now = db.clock().now_ms();
  const std::int64_t next = delay_ms < 1 ? now : now + delay_ms;
  auto connection = db.lock();
  return detail::execute(*connection,
                         "UPDATE pending_writes SET status='queued', attempts=attempts+1, "
                         "last_error=?1, next_attempt_ms=?2, updated_at_ms=?3 WHERE id=?4",
                         error_text, next, now, id);
}

StoreResult<void> requeue_pending_write(Database& db, std::int64_t id) {
  const std::int64_t now = db.clock().now_ms();
  auto connection = db.lock();
  return detail::execute(*connection,
                         "UPDATE pending_writes SET status='queued', attempts=attempts+1, "
                         "next_attempt_ms=NULL, updated_at_ms=?1 WHERE id=?2",
                         now, id);
}

namespace {

// Folds into a claimed write that has not left the machine the update an edit
// queued behind it meanwhile (an edit folds only into queued writes): Jira then
// gets one write for both. A create or move tried before keeps the values its
// retry looks for, so only a never-tried one takes the edit.
StoreResult<void> fold_follow_up(Connection& connection, std::int64_t id, std::int64_t now) {
  auto follow = connection.prepare(
      "SELECT f.id, f.started_at_ms, f.duration_sec, f.comment FROM pending_writes w JOIN pending_writes f "
      "ON "
      "f.local_worklog_id = w.local_worklog_id AND f.id > w.id AND f.op = 'update' AND f.status = 'queued' "
      "WHERE w.id = ?1 AND w.status = 'in_flight' AND (w.op = 'update' OR (w.op IN ('create','move') AND "
      "w.attempts = 0)) ORDER BY f.id DESC LIMIT 1");
  if (!follow) return std::unexpected(follow.error());
  follow->bind_all(id);
  auto row = follow->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return {};
  auto follow_id = follow->int64(0);
  if (!follow_id) return std::unexpected(follow_id.error());
  auto folded =
      run(connection,
          "UPDATE pending_writes SET started_at_ms=f.started_at_ms, duration_sec=f.duration_sec, "
          "comment=COALESCE(f.comment, pending_writes.comment), updated_at_ms=?3, "
          "tried_started_at_ms=CASE WHEN pending_writes.attempts = 0 THEN f.started_at_ms ELSE "
          "pending_writes.tried_started_at_ms END, "
          "tried_duration_sec=CASE WHEN pending_writes.attempts = 0 THEN f.duration_sec ELSE "
          "pending_writes.tried_duration_sec END, "
          "tried_comment=CASE WHEN pending_writes.attempts = 0 THEN COALESCE(f.comment, "
          "pending_writes.comment) ELSE pending_writes.tried_comment END "
          "FROM (SELECT started_at_ms, duration_sec, comment FROM pending_writes WHERE id = ?2) AS f "
          "WHERE pending_writes.id = ?1",
          id, *follow_id, now);
  if (!folded) return std::unexpected(folded.error());
  return detail::execute(connection, "DELETE FROM pending_writes WHERE id=?1", *follow_id);
}

StoreResult<void> return_unsent(Connection& connection, std::int64_t id, std::int64_t now) {
  if (auto folded = fold_follow_up(connection, id, now); !folded) return folded;
  return detail::execute(connection,
                         "UPDATE pending_writes SET status='queued', next_attempt_ms=NULL, updated_at_ms=?1, "
                         "first_attempt_ms=CASE WHEN attempts > 0 THEN first_attempt_ms END WHERE id=?2",
                         now, id);
}

}  // namespace

StoreResult<void> return_unsent_pending_write(Database& db, std::int64_t id) {
  return return_unsent_pending_writes(db, {id});
}

StoreResult<PendingWrite> fold_edits_into_claimed_write(Database& db, const PendingWrite& claimed) {
  const std::int64_t now = db.clock().now_ms();
  auto connection = db.lock();
  auto transaction = Transaction::begin(*connection);
  if (!transaction) return std::unexpected(transaction.error());
  if (auto folded = fold_follow_up(*connection, claimed.id, now); !folded)
    return std::unexpected(folded.error());
  auto statement =
      connection->prepare(std::string("SELECT ") + kWriteColumns + " FROM pending_writes WHERE id=?1");
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(claimed.id);
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return claimed;
  auto write = read_write(*statement);
  if (!write) return std::unexpected(write.error());
  if (auto done = transaction->commit(); !done) return std::unexpected(done.error());
  return write;
}

StoreResult<void> return_unsent_pending_writes(Database& db, const std::vector<std::int64_t>& ids) {
  const std::int64_t now = db.clock().now_ms();
  auto connection = db.lock();
  auto transaction = Transaction::begin(*connection);
  if (!transaction) return std::unexpected(transaction.error());
  for (std::int64_t id : ids)
    if (auto done = return_unsent(*connection, id, now); !done) return done;
  return transaction->commit();
}

namespace {

StoreResult<void> land_update(Connection& connection, std::string_view worklog_id, std::int64_t write_id,
                              std::int64_t now) {
  return detail::execute(connection,
                         "UPDATE worklogs SET updated_at_ms=?1, sync_state=CASE "
                         "WHEN EXISTS (SELECT 1 FROM pending_writes WHERE worklog_id=?2 AND id<>?3 "
                         "AND op IN (?4, ?5)) THEN ?6 "
                         "WHEN EXISTS (SELECT 1 FROM pending_writes WHERE worklog_id=?2 AND id<>?3 "
                         "AND op=?7) THEN ?8 "
                         "ELSE ?9 END WHERE worklog_id=?2",
                         now, worklog_id, write_id, WriteOp::remove, WriteOp::move, SyncState::pending_delete,
                         WriteOp::update, SyncState::pending_update, SyncState::synced);
}

}  // namespace

namespace {

// Jira refused for good the create or move that carries a worklog made here, so
// that worklog never reached Jira. Writes queued behind it under its temporary
// id would wait for ever: a delete means the user no longer wants it (it goes,
// and for a move the worklog it was moved from is deleted in Jira instead); a
// move away from it becomes a plain create of the moved worklog.
StoreResult<void> settle_writes_behind(Connection& connection, const PendingWrite& refused,
                                       std::int64_t now) {
  const std::string local = *refused.local_worklog_id;
  auto deleted = exists(connection,
                        "SELECT 1 FROM pending_writes WHERE worklog_id = ?1 AND op = 'delete' AND "
                        "local_worklog_id = ?1 LIMIT 1",
                        local);
  if (!deleted) return std::unexpected(deleted.error());
  // A move away from the refused worklog: after a refused create it becomes a
  // create of the moved worklog; after a refused move it moves from where that
  // one started.
  auto repointed = refused.op == WriteOp::create
                       ? run(connection,
                             "UPDATE pending_writes SET op = 'create', issue_id = new_issue_id, "
                             "issue_key = new_issue_key, worklog_id = NULL, new_issue_id = NULL, "
                             "new_issue_key = NULL, old_issue_key = NULL, updated_at_ms = ?1 "
                             "WHERE worklog_id = ?2 AND op = 'move'",
                             now, local)
                       : run(connection,
                             "UPDATE pending_writes SET worklog_id = ?1, issue_id = ?2, old_issue_key = ?3, "
                             "updated_at_ms = ?4 WHERE worklog_id = ?5 AND op = 'move'",
                             refused.worklog_id, refused.issue_id, refused.old_issue_key, now, local);
  if (!repointed) return std::unexpected(repointed.error());
  if (!*deleted && *repointed == 0) return {};
  // Nothing is left to do for the refused worklog itself: the refused write and
  // what waits behind it go, and so does its hidden row.
  auto writes = run(connection, "DELETE FROM pending_writes WHERE local_worklog_id = ?1", local);
  if (!writes) return std::unexpected(writes.error());
  auto row = run(connection, "DELETE FROM worklogs WHERE worklog_id = ?1", local);
  if (!row) return std::unexpected(row.error());
  if (*deleted && *repointed == 0 && refused.op == WriteOp::move && refused.worklog_id) {
    // The user deleted the moved worklog: the one it was moved from goes in Jira.
    return detail::queue_delete_write(connection, refused.issue_id.value_or(""), *refused.worklog_id, now);
  }
  return {};
}

}  // namespace

StoreResult<void> mark_pending_write_failed(Database& db, std::int64_t id, std::string_view error_text) {
  const std::int64_t now = db.clock().now_ms();
  auto connection = db.lock();
  auto transaction = Transaction::begin(*connection);
  if (!transaction) return std::unexpected(transaction.error());
  auto changed = run(*connection,
                     "UPDATE pending_writes SET status='failed', attempts=attempts+1, "
                     "last_error=?1, next_attempt_ms=NULL, updated_at_ms=?2 WHERE id=?3",
                     error_text, now, id);
  if (!changed) return std::unexpected(changed.error());
  auto statement =
      connection->prepare(std::string("SELECT ") + kWriteColumns + " FROM pending_writes WHERE id=?1");
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(id);
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  if (*row) {
    auto refused = read_write(*statement);
    if (!refused) return std::unexpected(refused.error());
    if ((refused->op == WriteOp::create || refused->op == WriteOp::move) && refused->local_worklog_id &&
        is_temporary_worklog_id(*refused->local_worklog_id)) {
      if (auto settled = settle_writes_behind(*connection, *refused, now); !settled) return settled;
    }
  }
  return transaction->commit();
}

StoreResult<void> delete_pending_write(Database& db, std::int64_t id) {
  auto connection = db.lock();
  return detail::execute(*connection, "DELETE FROM pending_writes WHERE id=?1", id);
}

StoreResult<PendingWriteCounts> pending_write_counts(Database& db) {
  auto connection = db.lock();
  // One pass over the status index for both figures.
  auto counts = two_numbers(*connection,
                            "SELECT COUNT(*) FILTER (WHERE status IN ('queued','in_flight')), "
                            "COUNT(*) FILTER (WHERE status='failed') FROM pending_writes");
  if (!counts) return std::unexpected(counts.error());
  return PendingWriteCounts{counts->first, counts->second};
}

StoreResult<std::optional<PendingWriteRow>> get_pending_write(Database& db, std::int64_t id) {
  auto connection = db.lock();
  auto statement =
      connection->prepare(std::string("SELECT ") + kRowColumns + " FROM pending_writes WHERE id=?1");
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(id);
  auto rows = read_rows(*statement);
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return std::optional<PendingWriteRow>{};
  return std::optional<PendingWriteRow>(std::move(rows->front()));
}

StoreResult<std::vector<PendingWriteRow>> list_pending_writes(Database& db) {
  auto connection = db.lock();
  auto statement =
      connection->prepare(std::string("SELECT ") + kRowColumns + " FROM pending_writes ORDER BY id ASC");
  if (!statement) return std::unexpected(statement.error());
  return read_rows(*statement);
}

namespace {

StoreResult<void> reconcile_on(Connection& connection, std::string_view local_id, std::string_view jira_id,
                               std::string_view issue_id, std::string_view issue_key, std::int64_t now) {
  // Writes still waiting for this worklog decide the state of its row: a queued
  // delete (or a move away from it) keeps it hidden, a queued update keeps it
  // from being overwritten by the next fetch.
  // Both read in one pass over the queue's worklog index.
  auto queued = two_numbers(connection,
                            "SELECT COUNT(*) FILTER (WHERE op IN ('delete','move')), "
                            "COUNT(*) FILTER (WHERE op='update') FROM pending_writes "
                            "WHERE worklog_id IN (?1, ?2)",
                            local_id, jira_id);
  if (!queued) return std::unexpected(queued.error());
  const bool hidden = queued->first > 0;
  const bool edited = queued->second > 0;
  const SyncState state =
      hidden ? SyncState::pending_delete : (edited ? SyncState::pending_update : SyncState::synced);

  auto local_state = get_worklog_sync_state(connection, local_id);
  if (!local_state) return std::unexpected(local_state.error());
  std::optional<SyncState> copy_state;
  if (jira_id != local_id) {
    auto found = get_worklog_sync_state(connection, jira_id);
    if (!found) return std::unexpected(found.error());
    copy_state = std::move(*found);
  }

  if (*local_state) {
    if (copy_state && *copy_state != SyncState::synced) {
      // The fetched copy carries an edit of its own: it stays, and remembers the
      // temporary id; the local row goes.
      auto dropped = run(connection, "DELETE FROM worklogs WHERE worklog_id=?1", local_id);
      if (!dropped) return std::unexpected(dropped.error());
      auto kept = run(connection,
                      "UPDATE worklogs SET client_id=?1, updated_at_ms=?2, sync_state=CASE WHEN ?3 "
                      "THEN 'pending_delete' ELSE sync_state END WHERE worklog_id=?4",
                      local_id, now, std::int64_t{hidden ? 1 : 0}, jira_id);
      if (!kept) return std::unexpected(kept.error());
    } else {
      if (copy_state) {
        // A fetch stored Jira's copy already; the local row, with its client id, replaces it.
        auto dropped = run(connection, "DELETE FROM worklogs WHERE worklog_id=?1", jira_id);
        if (!dropped) return std::unexpected(dropped.error());
      }
      auto renamed = run(connection,
                         "UPDATE worklogs SET worklog_id=?1, sync_state=?2, updated_at_ms=?3 "
                         "WHERE worklog_id=?4",
                         jira_id, state, now, local_id);
      if (!renamed) return std::unexpected(renamed.error());
      // Apart: a statement that sets the issue columns rewrites their index
      // entries even when Jira names the issue the row already has.
      auto moved = run(connection,
                       "UPDATE worklogs SET issue_id=?1, issue_key=?2 WHERE worklog_id=?3 AND "
                       "(issue_id IS NOT ?1 OR issue_key IS NOT ?2)",
                       issue_id, issue_key, jira_id);
      if (!moved) return std::unexpected(moved.error());
    }
  }

  // A comment the store does not know stays unknown under Jira's id.
  auto unknown =
      run(connection, "UPDATE OR IGNORE worklog_comment_unknown SET worklog_id=?1 WHERE worklog_id=?2",
          jira_id, local_id);
  if (!unknown) return std::unexpected(unknown.error());
  auto own = run(connection,
                 "UPDATE pending_writes SET worklog_id=?1, local_worklog_id=?1, updated_at_ms=?2 "
                 "WHERE local_worklog_id=?3",
                 jira_id, now, local_id);
  if (!own) return std::unexpected(own.error());
  // A move queued away from this worklog names it as its source.
  auto sources =
      run(connection, "UPDATE pending_writes SET worklog_id=?1, updated_at_ms=?2 WHERE worklog_id=?3",
          jira_id, now, local_id);
  if (!sources) return std::unexpected(sources.error());
  return {};
}

// Gives the created worklog Jira's id; when that cannot be booked its local row
// goes instead. The savepoint takes back a reconciliation that failed half-way
// and nothing booked before it.
StoreResult<void> settle_created(Connection& connection, const CreatedWorklog& created, std::int64_t now) {
  if (auto opened = connection.execute("SAVEPOINT reconcile"); !opened) return opened;
  if (reconcile_on(connection, created.local_id, created.jira_id, created.issue_id, created.issue_key, now))
    return connection.execute("RELEASE reconcile");
  if (auto undone = connection.execute("ROLLBACK TO reconcile"); !undone) return undone;
  if (auto released = connection.execute("RELEASE reconcile"); !released) return released;
  return detail::delete_worklog_row(connection, created.local_id);
}

// The steps of a booking in their order. With `stop_at_error` the first failure
// ends it (the caller's transaction then takes everything back); without, every
// step is tried and the first error is answered.
StoreResult<void> apply_booking(Connection& connection, const CompletedWrite& done, std::int64_t now,
                                bool stop_at_error) {
  std::optional<StoreError> first;
  auto go_on = [&](StoreResult<void> result) {
    if (!result && !first) first = result.error();
    return result.has_value() || !stop_at_error;
  };
  using Effect = CompletedWrite::RowEffect;
  StoreResult<void> settled{};
  switch (done.row_effect) {
    case Effect::none:
      break;
    case Effect::removed:
      settled = detail::delete_worklog_row(connection, done.worklog_id);
      break;
    case Effect::synced:
      settled = detail::mark_worklog_synced(connection, done.worklog_id, now);
      break;
    case Effect::landed:
      settled = land_update(connection, done.worklog_id, done.write_id, now);
      break;
  }
  if (go_on(std::move(settled)) && (!done.created || go_on(settle_created(connection, *done.created, now))) &&
      (!done.recent_issue_id ||
       go_on(detail::insert_recent_worklog(connection, *done.recent_issue_id, now)))) {
    go_on(detail::execute(connection, "DELETE FROM pending_writes WHERE id=?1", done.write_id));
  }
  if (first) return std::unexpected(*first);
  return {};
}

}  // namespace

StoreResult<void> reconcile_created_worklog(Database& db, std::string_view local_id, std::string_view jira_id,
                                            std::string_view issue_id, std::string_view issue_key) {
  const std::int64_t now = db.clock().now_ms();
  auto connection = db.lock();
  auto transaction = Transaction::begin(*connection);
  if (!transaction) return std::unexpected(transaction.error());
  if (auto done = reconcile_on(*connection, local_id, jira_id, issue_id, issue_key, now); !done) return done;
  return transaction->commit();
}

namespace {

// Shows the hold that a transaction read for as long as its lock is held:
// declared after the locked connection, it is gone before the lock is.
class ShownHold {
 public:
  explicit ShownHold(HoldSeenUnderLock* hold) : hold_(hold) {}
  ShownHold(const ShownHold&) = delete;
  ShownHold& operator=(const ShownHold&) = delete;
  ~ShownHold() {
    if (hold_) hold_->ended();
  }
  void show(bool held) {
    if (hold_) hold_->seen(held);
  }

 private:
  HoldSeenUnderLock* hold_;
};

}  // namespace

StoreResult<BookedAndClaimed> book_and_claim_writes(Database& db, const BookAndClaim& step,
                                                    HoldSeenUnderLock* hold) {
  const std::int64_t now = db.clock().now_ms();
  std::vector<std::string> awaited;
  for (const auto& write : step.unbooked)
    if (auto id = awaited_id(write)) awaited.push_back(std::move(*id));
  auto connection = db.lock();
  ShownHold shown(hold);
  StoreError error;
  {
    auto transaction = Transaction::begin(*connection);
    if (!transaction) {
      error = transaction.error();
    } else {
      BookedAndClaimed out;
      if (step.claims > 0 || hold) {
        auto held = detail::read_pending_writes_held(*connection);
        out.held = !held || *held;
        shown.show(out.held);
      }
      StoreResult<void> done{};
      for (const CompletedWrite& booking : step.done) {
        done = apply_booking(*connection, booking, now, true);
        if (!done) break;
      }
      while (done && !out.held && out.claimed.size() < step.claims) {
        auto claimed = claim_next(*connection, now, awaited);
        if (!claimed) {
          done = std::unexpected(claimed.error());
        } else if (!*claimed) {
          break;
        } else {
          if (auto id = awaited_id(**claimed)) awaited.push_back(std::move(*id));
          out.claimed.push_back(std::move(**claimed));
        }
      }
      if (!done) {
        error = done.error();
      } else if (auto committed = transaction->commit(); !committed) {
        error = committed.error();
      } else {
        return out;
      }
    }
  }
  // Rolled back: Jira holds the changes all the same, so book what still can be.
  for (const CompletedWrite& booking : step.done) (void)apply_booking(*connection, booking, now, false);
  return std::unexpected(error);
}

StoreResult<void> book_completed_write(Database& db, const CompletedWrite& done) {
  auto booked = book_and_claim_writes(db, BookAndClaim{.done = {done}});
  if (!booked) return std::unexpected(booked.error());
  return {};
}

StoreResult<std::optional<std::int64_t>> first_attempt_of(Database& db, std::int64_t id) {
  auto connection = db.lock();
  auto statement = connection->prepare("SELECT first_attempt_ms FROM pending_writes WHERE id=?1");
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(id);
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::int64_t>{};
  return statement->optional_int64(0);
}

StoreResult<std::optional<FirstTry>> first_try_of(Database& db, std::int64_t id) {
  auto connection = db.lock();
  auto statement = connection->prepare(
      "SELECT tried_started_at_ms, tried_duration_sec, tried_comment FROM pending_writes WHERE id=?1 AND "
      "first_attempt_ms IS NOT NULL AND tried_started_at_ms IS NOT NULL");
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(id);
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<FirstTry>{};
  auto started = statement->int64(0);
  if (!started) return std::unexpected(started.error());
  auto duration = statement->optional_int64(1);
  if (!duration) return std::unexpected(duration.error());
  auto comment = statement->optional_text(2);
  if (!comment) return std::unexpected(comment.error());
  return std::optional<FirstTry>(FirstTry{*started, duration->value_or(0), std::move(*comment)});
}

StoreResult<std::int64_t> requeue_in_flight_writes(Database& db) {
  auto connection = db.lock();
  return run(*connection,
             "UPDATE pending_writes SET status='queued', attempts=attempts+1 WHERE status='in_flight'");
}

}  // namespace quillo::cache
