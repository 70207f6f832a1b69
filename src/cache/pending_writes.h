#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cache/database.h"
#include "cache/write_hold.h"

namespace quillo::cache {

// One queued worklog change as the sync engine reads it.
struct PendingWrite {
  std::int64_t id = 0;
  ReadOp op{WriteOp::create};
  std::optional<std::string> issue_id{};
  std::optional<std::string> issue_key{};
  std::optional<std::string> worklog_id{};
  std::optional<std::string> new_issue_id{};
  std::optional<std::string> new_issue_key{};
  std::optional<std::string> old_issue_key{};
  std::optional<std::int64_t> started_at_ms{};
  std::optional<std::int64_t> duration_sec{};
  std::optional<std::string> comment{};
  std::optional<std::string> local_worklog_id{};
  std::int64_t attempts = 0;

  bool operator==(const PendingWrite&) const = default;
};

// The whole row, with its bookkeeping columns.
struct PendingWriteRow {
  PendingWrite write;
  std::string idempotency_key{};
  std::optional<std::string> last_error{};
  WriteStatus status = WriteStatus::queued;
  std::optional<std::int64_t> next_attempt_ms{};
  std::int64_t created_at_ms = 0;
  std::int64_t updated_at_ms = 0;

  bool operator==(const PendingWriteRow&) const = default;
};

struct PendingWriteCounts {
  std::int64_t pending = 0;  // queued or in flight
  std::int64_t failed = 0;   // refused for good, kept until the user edits the worklog

  bool operator==(const PendingWriteCounts&) const = default;
};

// Queued writes whose next attempt time has come, lowest id first. A write that
// names a worklog still under a temporary id waits until its create is reconciled.
StoreResult<std::vector<PendingWrite>> due_pending_writes(Database& db);
// Claims a write for sending: true only when it was still queued (an offline edit
// may have rewritten or deleted it since it was read).
StoreResult<bool> mark_pending_write_in_flight(Database& db, std::int64_t id);
// Takes the first due write and marks it in flight in one statement, answering
// it as claimed (none when nothing is due or the claim did not take). No offline
// edit can rewrite or delete it between the read and the claim, and the claim is
// on disk before the answer: a write that may reach Jira is never still queued.
StoreResult<std::optional<PendingWrite>> claim_next_due_write(Database& db);
// Back to the queue with one more attempt, due after `delay_ms` (at once below 1).
StoreResult<void> record_pending_write_failure(Database& db, std::int64_t id, std::string_view error_text,
                                               std::int64_t delay_ms);
// Back to the queue with one more attempt, due at once.
StoreResult<void> requeue_pending_write(Database& db, std::int64_t id);
// Back to the queue, due at once, with its attempts as they were: no request
// of it left the machine, so the next try is not a retry of one Jira may have applied.
StoreResult<void> return_unsent_pending_write(Database& db, std::int64_t id);
// The same for several writes, in one transaction. An update an edit queued
// behind a returned write while it was claimed is folded into it.
StoreResult<void> return_unsent_pending_writes(Database& db, const std::vector<std::int64_t>& ids);
// A claimed write just before it is sent: the update an edit queued behind it
// while it was claimed is folded into it, and the write is answered as it now is.
StoreResult<PendingWrite> fold_edits_into_claimed_write(Database& db, const PendingWrite& claimed);
// Jira refused the write for good: it is kept, never due, counted as failed, and
// sent again once the user edits that worklog.
StoreResult<void> mark_pending_write_failed(Database& db, std::int64_t id, std::string_view error_text);
StoreResult<void> delete_pending_write(Database& db, std::int64_t id);

// The worklog that a create (or the create half of a move) made in Jira.
struct CreatedWorklog {
  std::string local_id{};
  std::string jira_id{};
  std::string issue_id{};
  std::string issue_key{};
};

// What a write that Jira accepted changes here, booked by `book_completed_write`
// in this order: the worklog row it settled, the created worklog's id, the
// recent issue, and the write leaving the queue.
struct CompletedWrite {
  enum class RowEffect {
    none,
    removed,  // the row goes (a delete, or the source of a move)
    synced,   // the row shows the worklog as Jira holds it again
    landed,   // an update arrived: synced unless a later write keeps it pending
  };
  std::int64_t write_id = 0;
  RowEffect row_effect = RowEffect::none;
  std::string worklog_id{};  // the row of `row_effect`
  // Reconciled as `reconcile_created_worklog` does; when that cannot be booked
  // the local row goes instead (the worklog comes back with the next fetch).
  std::optional<CreatedWorklog> created{};
  std::optional<std::string> recent_issue_id{};
};

// Books a completed write in one transaction: one journal commit for all of it,
// and no reader sees the write gone while its worklog still waits. When the
// transaction cannot be committed, each step is tried by itself, as far as it
// goes; the first error is answered.
StoreResult<void> book_completed_write(Database& db, const CompletedWrite& done);

// What a sync pass asks of the store between its requests, done in one
// transaction (one journal commit however many writes it books): the writes
// Jira accepted since the last one, booked in the order they were sent, and
// the claim of up to `claims` due writes to send next.
struct BookAndClaim {
  std::vector<CompletedWrite> done{};
  std::size_t claims = 0;
  // Writes claimed before and not booked yet (being sent, or waiting to be):
  // nothing is claimed past a queued write that waits for the temporary
  // worklog id of a create among them (or of one claimed here), since that
  // write becomes due once the create is booked and goes first.
  std::vector<PendingWrite> unbooked{};
};
struct BookedAndClaimed {
  // In the order to send them; none while the queue is held.
  std::vector<PendingWrite> claimed{};
  bool held = false;  // a hold that cannot be read counts as one
};
// The hold is read first (when there is something to claim, or `hold` is
// given) and shown in `hold` for as long as the transaction holds the lock.
// When the transaction cannot be committed,
// each write is booked by itself as `book_completed_write` books it, nothing
// is claimed, and the first error is answered.
StoreResult<BookedAndClaimed> book_and_claim_writes(Database& db, const BookAndClaim& step,
                                                    HoldSeenUnderLock* hold = nullptr);

StoreResult<PendingWriteCounts> pending_write_counts(Database& db);
// One row by id, for inspection.
StoreResult<std::optional<PendingWriteRow>> get_pending_write(Database& db, std::int64_t id);
// Every row, lowest id first, for inspection.
StoreResult<std::vector<PendingWriteRow>> list_pending_writes(Database& db);

// Gives the worklog created under `local_id` Jira's id, in one transaction with
// the rewrite of every write that names the temporary id. A copy of the worklog
// that a fetch already stored under Jira's id is merged into one row.
StoreResult<void> reconcile_created_worklog(Database& db, std::string_view local_id, std::string_view jira_id,
                                            std::string_view issue_id, std::string_view issue_key);

// When the write was first claimed for sending (none before that, or for a
// write unknown here). A write handed back unsent before any try has none again.
StoreResult<std::optional<std::int64_t>> first_attempt_of(Database& db, std::int64_t id);

// What a create or move sent on its first try, whatever later edits wrote into
// it; none while it was never tried.
struct FirstTry {
  std::int64_t started_at_ms = 0;
  std::int64_t duration_sec = 0;
  std::optional<std::string> comment;
  bool operator==(const FirstTry&) const = default;
};
StoreResult<std::optional<FirstTry>> first_try_of(Database& db, std::int64_t id);

// Start-up: writes a previous run left in flight are queued again with one more
// attempt. Answers how many.
StoreResult<std::int64_t> requeue_in_flight_writes(Database& db);

}  // namespace quillo::cache
