#include "cache/internal.h"
#include "cache/pending_writes.h"

// Booking the writes Jira accepted: the worklog rows they settle, the created
// worklogs that take Jira's id, and the claim of the next writes in the same
// transaction.

namespace quillo::cache {
namespace {

using detail::run;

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

StoreResult<void> reconcile_on(Connection& connection, std::string_view local_id, std::string_view jira_id,
                               std::string_view issue_id, std::string_view issue_key, std::int64_t now) {
  // Writes still waiting for this worklog decide the state of its row: a queued
  // delete (or a move away from it) keeps it hidden, a queued update keeps it
  // from being overwritten by the next fetch.
  // Both read in one pass over the queue's worklog index.
  auto queued = detail::two_numbers(connection,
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
    if (auto id = detail::awaited_worklog_id(write)) awaited.push_back(std::move(*id));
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
        auto claimed = detail::claim_next_write(*connection, now, awaited);
        if (!claimed) {
          done = std::unexpected(claimed.error());
        } else if (!*claimed) {
          break;
        } else {
          if (auto id = detail::awaited_worklog_id(**claimed)) awaited.push_back(std::move(*id));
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

}  // namespace quillo::cache
