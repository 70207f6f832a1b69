/*
 * Keeps the queue of worklog changes in the SQLite table `pending_writes` and moves its rows
 * between the states queued, in_flight and failed. A write is claimed, may take in an edit queued
 * behind it, and then goes back to the queue with or without a counted attempt, or is marked
 * failed for good. Temporary worklog ids steer the order: a write that names one is not claimed,
 * and a final refusal of the write that would have made that worklog has to settle what waits
 * behind it. Functions that stamp times read the clock before they take the database lock, and
 * changes that span several statements run in one transaction, so an early return leaves nothing
 * half done.
 */
#include "cache/pending_writes.h"

#include <nlohmann/json.hpp>

#include "cache/internal.h"

namespace quillo::cache {
namespace {

using detail::run;

// The order is a contract with `read_write`, which reads these columns by position, 0 to 12. A
// column added or moved here has to be added or moved there as well.
constexpr const char* kWriteColumns =
    "id, op, issue_id, issue_key, worklog_id, new_issue_id, new_issue_key, old_issue_key, "
    "started_at_ms, duration_sec, comment, local_worklog_id, attempts";

// Starts with the same 13 columns as `kWriteColumns`, in the same order, because `read_row` lets
// `read_write` read the front part and itself goes on at position 13.
constexpr const char* kRowColumns =
    "id, op, issue_id, issue_key, worklog_id, new_issue_id, new_issue_key, old_issue_key, "
    "started_at_ms, duration_sec, comment, local_worklog_id, attempts, idempotency_key, last_error, "
    "status, next_attempt_ms, created_at_ms, updated_at_ms";

// A write that names a worklog still known by its temporary id waits: Jira has
// no such worklog until the create is reconciled.
constexpr const char* kNamesNoTemporaryId = "(worklog_id IS NULL OR substr(worklog_id, 1, 4) != 'tmp_')";

// Expects the statement to stand on a row selected with `kWriteColumns` or `kRowColumns`. The
// reads are chained and the error is looked at once after the last of them, so a half-filled write
// never gets out.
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

// Reads one row in two passes over the same statement: positions 0 to 12 through `read_write`,
// then the bookkeeping columns 13 to 18 with a second reader.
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

// Steps the statement to its end. An error in any row drops the rows gathered so far, so a caller
// gets the full list or an error; no match gives an empty list.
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

// Answers whether the query yields a first row. No column is read, so a `SELECT 1 ... LIMIT 1` is
// enough.
template <class... Values>
StoreResult<bool> exists(Connection& connection, const char* sql, const Values&... values) {
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(values...);
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  return *row;
}

// A write is due when it has no next attempt time or that time is not after `now`: at 1000, a
// write set for 1000 is due and one set for 1001 is not. `limit` is SQL text appended straight
// after the ORDER BY, not a bound value, so a clause passed there has to begin with a space.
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

// Only reads, and the lock is released on return, so a listed write can change before it is sent.
// The caller still has to claim it, and `mark_pending_write_in_flight` checks the status again.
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

}  // namespace

namespace detail {

// Gives the id that later writes may be waiting for while this one is being sent. Once the create
// is reconciled, `local_worklog_id` holds Jira's id and there is nothing to wait for.
std::optional<std::string> awaited_worklog_id(const PendingWrite& claimed) {
  if (claimed.local_worklog_id && is_temporary_worklog_id(*claimed.local_worklog_id))
    return claimed.local_worklog_id;
  return std::nullopt;
}

// The subquery picks the lowest due id and the UPDATE claims it in the same statement. `attempts`
// is left alone, so it counts the tries that ended before this claim, and 0 still means that no
// earlier try was counted.
StoreResult<std::optional<PendingWrite>> claim_next_write(Connection& connection, std::int64_t now,
                                                          const std::vector<std::string>& awaited) {
  std::string sql =
      std::string("UPDATE pending_writes SET status='in_flight', updated_at_ms=?1, ") + kKeepFirstTry +
      "first_attempt_ms=COALESCE(first_attempt_ms, ?1) WHERE status='queued' AND "
      "id = (SELECT id FROM pending_writes WHERE status='queued' AND (next_attempt_ms IS NULL OR "
      "next_attempt_ms <= ?1) AND " +
      kNamesNoTemporaryId + " ORDER BY id ASC LIMIT 1)";
  // Keeps a later write from overtaking one that is about to become claimable. With tmp_a awaited,
  // write 5 naming tmp_a and write 6 naming a Jira id, the subquery skips 5 and picks 6; this
  // clause then finds 5 below 6, so nothing is claimed. Write 5 goes first once tmp_a has been
  // replaced.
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
  // Parameter 2 is in the SQL only when the clause above was added, so both places test the same
  // condition. The ids travel as one JSON array, which `json_each` unpacks, so the SQL stays the
  // same for any number of them.
  if (!awaited.empty()) statement->bind(2, nlohmann::json(awaited).dump());
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  // No row means that nothing is due or that an earlier write is being waited for; neither is an
  // error.
  if (!*row) return std::optional<PendingWrite>{};
  auto write = read_write(*statement);
  if (!write) return std::unexpected(write.error());
  // Outside a transaction the statement commits when it has run to its end;
  // only then is the claim safe to act on.
  if (auto done = statement->run(); !done) return std::unexpected(done.error());
  return std::optional<PendingWrite>(std::move(*write));
}

}  // namespace detail

// Opens no transaction, so the claim commits by itself when `claim_next_write` runs its statement
// to the end.
StoreResult<std::optional<PendingWrite>> claim_next_due_write(Database& db) {
  const std::int64_t now = db.clock().now_ms();
  auto connection = db.lock();
  return detail::claim_next_write(*connection, now);
}

// Claims a chosen write rather than the next one. The status and the temporary id are tested again
// inside the UPDATE, but not the next attempt time, so a write that is not yet due can be claimed
// by its id. An unknown id changes no row and gives false.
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
  // With `now` at 10000, a delay of 5000 gives 15000, while 0 or a negative delay gives 10000,
  // which is due at once.
  const std::int64_t next = delay_ms < 1 ? now : now + delay_ms;
  auto connection = db.lock();
  // `first_attempt_ms` and the tried values stay as they are, so `first_try_of` still tells what
  // the first try carried when the write is retried.
  return detail::execute(*connection,
                         "UPDATE pending_writes SET status='queued', attempts=attempts+1, "
                         "last_error=?1, next_attempt_ms=?2, updated_at_ms=?3 WHERE id=?4",
                         error_text, next, now, id);
}

StoreResult<void> requeue_pending_write(Database& db, std::int64_t id) {
  const std::int64_t now = db.clock().now_ms();
  auto connection = db.lock();
  // Unlike `record_pending_write_failure`, this leaves `last_error` as it was.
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
  // The join is on `local_worklog_id`, and NULL equals nothing in SQL, so a claimed write without
  // a local id folds nothing. The write must still be in_flight, and the highest follow-up id wins
  // because it holds the latest edit. Callers need an open transaction, since the copy and the
  // delete below belong together.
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
  // A follow-up without a comment leaves the claimed comment in place. The tried values follow the
  // edit only while `attempts` is 0. Say the claimed duration is 3600 and the edit says 1800: with
  // 0 attempts both `duration_sec` and `tried_duration_sec` become 1800; for an update with 1
  // attempt only `duration_sec` does, and the tried one stays 3600.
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
  // The follow-up goes only after its values have been copied; left in the queue, it would be sent
  // as a second write with the same content.
  return detail::execute(connection, "DELETE FROM pending_writes WHERE id=?1", *follow_id);
}

// The fold has to come first, because `fold_follow_up` looks only at in_flight writes and would
// find nothing once the status is queued. The CASE has no ELSE, so with 0 attempts
// `first_attempt_ms` becomes NULL and the next claim records its values as the first try. With
// earlier attempts the old time stays.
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
  // Reads the row again after the fold, so the caller sends the stored values and not those it
  // held from the claim.
  auto statement =
      connection->prepare(std::string("SELECT ") + kWriteColumns + " FROM pending_writes WHERE id=?1");
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(claimed.id);
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  // The row is gone, so the fold found nothing either and there is no change to commit; the caller
  // gets back what it passed in.
  if (!*row) return claimed;
  auto write = read_write(*statement);
  if (!write) return std::unexpected(write.error());
  // The write is handed out only once the fold is committed, so what is sent matches what the
  // queue has on record.
  if (auto done = transaction->commit(); !done) return std::unexpected(done.error());
  return write;
}

StoreResult<void> return_unsent_pending_writes(Database& db, const std::vector<std::int64_t>& ids) {
  const std::int64_t now = db.clock().now_ms();
  auto connection = db.lock();
  auto transaction = Transaction::begin(*connection);
  if (!transaction) return std::unexpected(transaction.error());
  // The first error returns before the commit, so either all the listed writes go back or none
  // does. They share one timestamp.
  for (std::int64_t id : ids)
    if (auto done = return_unsent(*connection, id, now); !done) return done;
  return transaction->commit();
}

namespace {

// Jira refused for good the create or move that carries a worklog made here, so
// that worklog never reached Jira. Writes queued behind it under its temporary
// id would wait for ever: a delete means the user no longer wants it (it goes,
// and for a move the worklog it was moved from is deleted in Jira instead); a
// move away from it becomes a plain create of the moved worklog.
StoreResult<void> settle_writes_behind(Connection& connection, const PendingWrite& refused,
                                       std::int64_t now) {
  // `local_worklog_id` is read without a test, so the caller must have made sure that it is set,
  // as `mark_pending_write_failed` does.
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
  // For example, create tmp_a is refused while a move from tmp_a to issue 20 waits: the move
  // becomes a create on issue 20 with no `worklog_id`, so the temporary id no longer holds it
  // back. If a move of worklog 55 out of issue 10 was refused instead, the waiting move now starts
  // from 55 in issue 10.
  if (!repointed) return std::unexpected(repointed.error());
  // With neither a delete nor a move waiting, the refused write stays as failed and its worklog
  // row stays too, so the user can still edit it.
  if (!*deleted && *repointed == 0) return {};
  // Nothing is left to do for the refused worklog itself: the refused write and
  // what waits behind it go, and so does its hidden row.
  auto writes = run(connection, "DELETE FROM pending_writes WHERE local_worklog_id = ?1", local);
  if (!writes) return std::unexpected(writes.error());
  auto row = run(connection, "DELETE FROM worklogs WHERE worklog_id = ?1", local);
  if (!row) return std::unexpected(row.error());
  // This applies only when no move was repointed, since such a move now starts from the same
  // source worklog and still needs it. A refused create has no source in Jira, so nothing is
  // queued for it.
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
  // Runs before the row is read back, so the write passed on below already has the raised attempt
  // count. The status change and the settling commit together or not at all.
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
    // Only a create or move under a temporary id can have writes waiting that would never become
    // due. For an id that is already Jira's there is nothing to settle.
    if ((refused->op == WriteOp::create || refused->op == WriteOp::move) && refused->local_worklog_id &&
        is_temporary_worklog_id(*refused->local_worklog_id)) {
      // Settling may delete the very row that was just marked failed; it then no longer counts as
      // failed.
      if (auto settled = settle_writes_behind(*connection, *refused, now); !settled) return settled;
    }
  }
  return transaction->commit();
}

// Matches on the id alone, whatever the status, and does not tell whether there was such a row.
StoreResult<void> delete_pending_write(Database& db, std::int64_t id) {
  auto connection = db.lock();
  return detail::execute(*connection, "DELETE FROM pending_writes WHERE id=?1", id);
}

StoreResult<PendingWriteCounts> pending_write_counts(Database& db) {
  auto connection = db.lock();
  // One pass over the status index for both figures.
  auto counts = detail::two_numbers(*connection,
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
  // An id that is not in the queue is an empty answer, not an error.
  if (rows->empty()) return std::optional<PendingWriteRow>{};
  return std::optional<PendingWriteRow>(std::move(rows->front()));
}

// Takes rows of every status, so failed and in_flight writes are listed too.
StoreResult<std::vector<PendingWriteRow>> list_pending_writes(Database& db) {
  auto connection = db.lock();
  auto statement =
      connection->prepare(std::string("SELECT ") + kRowColumns + " FROM pending_writes ORDER BY id ASC");
  if (!statement) return std::unexpected(statement.error());
  return read_rows(*statement);
}

// An unknown id and a write without a first attempt both give an empty optional; the caller can't
// tell them apart.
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
  // Both tests are needed. `return_unsent` clears `first_attempt_ms` but leaves the old tried
  // values in the row, and those must not pass for a try. The start time is read below as a plain
  // integer, so it must not be NULL.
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
  // A missing duration is answered as 0, while a missing comment stays empty.
  return std::optional<FirstTry>(FirstTry{*started, duration->value_or(0), std::move(*comment)});
}

// Belongs before the first claim of a run, as it would also take back writes that are being sent.
// The attempt is counted because an interrupted request may have reached Jira: a create with 1
// attempt no longer takes in later edits and keeps its tried values. Next attempt times are not
// touched.
StoreResult<std::int64_t> requeue_in_flight_writes(Database& db) {
  auto connection = db.lock();
  return run(*connection,
             "UPDATE pending_writes SET status='queued', attempts=attempts+1 WHERE status='in_flight'");
}

}  // namespace quillo::cache
