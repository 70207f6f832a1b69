#include "sync/sync_pass.h"

#include <future>
#include <optional>
#include <unordered_set>
#include <utility>

#include "cache/database.h"
#include "cache/pending_writes.h"
#include "cache/worklogs.h"
#include "jira/api.h"
#include "jira/client.h"
#include "jira/config.h"
#include "jira/error.h"
#include "platform/diagnostics.h"
#include "sync/client_options.h"
#include "sync/connectivity.h"
#include "sync/events.h"
#include "sync/retry_policy.h"
#include "sync/send_write.h"

namespace quillo::sync {

namespace {

// Clears the flag however the pass ends, so that later passes are not refused.
class InProgressGuard {
 public:
  explicit InProgressGuard(SyncPassFlag& flag) : flag_(flag) {}
  InProgressGuard(const InProgressGuard&) = delete;
  InProgressGuard& operator=(const InProgressGuard&) = delete;
  ~InProgressGuard() { release(); }
  void release() {
    if (!std::exchange(held_, false)) return;
    flag_.running.store(false);
    // Taken and let go before the notice: a waiter that saw the flag set is
    // already waiting, so the notice cannot fall between its check and its wait.
    { std::lock_guard lock(flag_.mutex); }
    flag_.ended.notify_all();
  }

 private:
  SyncPassFlag& flag_;
  bool held_ = true;
};

void book_failure(const platform::App& app, cache::Database& db, const cache::PendingWrite& write,
                  const WriteFailed& failed) {
  const bool given_up =
      failed.status && is_permanent_refusal(*failed.status) && write.attempts + 1 >= kPermanentRefusalTries;
  if (given_up && write.op == cache::WriteOp::remove && write.worklog_id) {
    // Jira keeps the worklog: the row shows it again, as Jira holds it, and the
    // user is told, instead of a hidden row whose delete never happens.
    auto row = cache::get_worklog_row(db, *write.worklog_id);
    std::optional<std::string> issue_key = write.issue_key;
    if (!issue_key && row && *row) issue_key = (*row)->issue_key;
    (void)cache::book_completed_write(db, cache::CompletedWrite{
                                              .write_id = write.id,
                                              .row_effect = cache::CompletedWrite::RowEffect::synced,
                                              .worklog_id = *write.worklog_id,
                                          });
    emit_sync_warning(app, SyncWarningPayload{
                               .message = "Jira refused to delete the worklog; it is shown again: " +
                                          platform::stored_error_text(failed.error),
                               .issue_key = issue_key,
                           });
    (void)app.emit("worklog-saved", platform::Json(write.started_at_ms.value_or(0)));
    return;
  }
  // A refusal that sending again cannot change is given up after a few tries
  // and kept, so the queue reports it instead of retrying it for ever; an edit
  // of the worklog queues it again.
  if (given_up) {
    (void)cache::mark_pending_write_failed(db, write.id, platform::stored_error_text(failed.error));
    return;
  }
  (void)cache::record_pending_write_failure(db, write.id, platform::stored_error_text(failed.error),
                                            failure_delay_ms(write.attempts, failed.retry_after_ms));
}

// The store's side of the write after the one on the wire: while a write is
// sent, the one before it is booked and the one after it claimed, on a thread
// of their own, so that the store's commits overlap the wait for Jira instead
// of coming between two requests. Holds the claimed write until it is taken.
class NextWrite {
 public:
  explicit NextWrite(cache::Database& db) : db_(db) {}
  NextWrite(const NextWrite&) = delete;
  NextWrite& operator=(const NextWrite&) = delete;
  // A claimed write that was never sent goes back to the queue.
  ~NextWrite() { give_back(take()); }

  void hold(std::optional<cache::PendingWrite> claimed) { claimed_ = std::move(claimed); }
  bool idle() const { return !running_.valid() && !claimed_; }

  // Claims the write to send after `on_the_wire`.
  void claim_beside(cache::PendingWrite on_the_wire) {
    running_ = std::async(std::launch::async, [&db = db_, on_the_wire = std::move(on_the_wire)] {
      auto claimed = cache::claim_due_write_beside(db, on_the_wire);
      return claimed ? std::move(*claimed) : std::nullopt;
    });
  }

  // Books `done`, which Jira accepted, and claims the write to send after
  // `on_the_wire`; the front end hears of `done` as soon as it is booked.
  void book_and_claim_beside(const platform::App& app, cache::PendingWrite done, Accepted accepted,
                             cache::PendingWrite on_the_wire) {
    running_ = std::async(
        std::launch::async, [app, &db = db_, done = std::move(done), accepted = std::move(accepted),
                             on_the_wire = std::move(on_the_wire)]() mutable {
          WriteDone booked =
              book_accepted_write(app, db, done, std::move(accepted), NextClaim{.beside = &on_the_wire});
          emit_pending_writes_changed(app);
          return std::move(booked.next);
        });
  }

  // Waits for the store's work under way; the claimed write stays held.
  void settle() {
    if (running_.valid()) claimed_ = running_.get();
  }

  // The claimed write (none when nothing was due), once the work has ended.
  std::optional<cache::PendingWrite> take() {
    settle();
    return std::exchange(claimed_, std::nullopt);
  }

  void give_back(const std::optional<cache::PendingWrite>& write) {
    if (write) (void)cache::return_unsent_pending_write(db_, write->id);
  }

 private:
  cache::Database& db_;
  std::future<std::optional<cache::PendingWrite>> running_;
  std::optional<cache::PendingWrite> claimed_;
};

void process_pending_writes(const platform::App& app) {
  cache::Database& db = app.state<cache::Database>();
  auto config = jira::load_jira_config();
  if (!config) return;
  const jira::JiraClient client = jira::build_jira_client(*config, client_options(app));

  // Read and claimed in one statement each: an edit cannot fold into a write
  // after it was read, and a claim is on disk before anything is sent.
  auto first = cache::claim_next_two_due_writes(db);
  if (!first || first->empty()) return;
  std::optional<cache::PendingWrite> current = std::move(first->front());
  NextWrite after(db);
  if (first->size() > 1) after.hold(std::move(first->back()));

  // Claims the next write once nothing was claimed beside the one just done.
  auto claim_by_itself = [&db]() -> std::optional<cache::PendingWrite> {
    auto claimed = cache::claim_next_due_write(db);
    return claimed ? std::move(*claimed) : std::nullopt;
  };

  std::unordered_set<std::int64_t> sent;
  while (current) {
    const cache::PendingWrite write = std::move(*current);
    current.reset();
    // A write whose booking did not stick must not go out twice in one pass.
    if (!is_online(app) || sent.contains(write.id)) {
      after.give_back(write);
      return;
    }
    sent.insert(write.id);
    // A retry reads what the store holds of an earlier try's worklog: the
    // booking before it lands first.
    if (write.attempts >= 1) after.settle();
    if (after.idle()) after.claim_beside(write);

    Sent outcome = send_write_unbooked(app, db, client, write);
    std::optional<cache::PendingWrite> next = after.take();
    if (auto* accepted = std::get_if<Accepted>(&outcome)) {
      if (next) {
        after.book_and_claim_beside(app, write, std::move(*accepted), *next);
        current = std::move(next);
        continue;
      }
      WriteDone done = book_accepted_write(app, db, write, std::move(*accepted), NextClaim{.next = true});
      emit_pending_writes_changed(app);
      // A booking that failed claimed nothing; one that worked found nothing due.
      current = done.claimed_next ? std::move(done.next) : claim_by_itself();
      continue;
    }
    WriteOutcome& result = std::get<WriteOutcome>(outcome);
    if (std::holds_alternative<WriteDone>(result)) {  // a kind of write this version drops
      emit_pending_writes_changed(app);
      current = next ? std::move(next) : claim_by_itself();
      continue;
    }
    after.give_back(next);
    if (auto* failed = std::get_if<WriteFailed>(&result)) {
      book_failure(app, db, write, *failed);
      emit_pending_writes_changed(app);
      return;
    }
    if (std::get<WriteOffline>(result).never_sent) {
      (void)cache::return_unsent_pending_write(db, write.id);
    } else {
      (void)cache::requeue_pending_write(db, write.id);
    }
    set_connectivity(app, false);
    return;
  }
}

}  // namespace

namespace {

// One pass unless another one runs; answers whether this one ran.
bool run_pass_if_free(const platform::App& app) {
  SyncPassFlag& flag = app.state<SyncPassFlag>();
  if (flag.running.exchange(true)) return false;
  {
    InProgressGuard guard(flag);
    process_pending_writes(app);
    // Cleared before the event, so a pass started by a listener is not refused.
    guard.release();
  }
  emit_pending_writes_changed(app);
  return true;
}

}  // namespace

void sync_pass(const platform::App& app) { (void)run_pass_if_free(app); }

void sync_pass_after_running_one(const platform::App& app, std::chrono::steady_clock::time_point deadline) {
  SyncPassFlag& flag = app.state<SyncPassFlag>();
  for (;;) {
    {
      std::unique_lock lock(flag.mutex);
      if (!flag.ended.wait_until(lock, deadline, [&flag] { return !flag.running.load(); })) return;
    }
    if (run_pass_if_free(app)) return;
  }
}

void spawn_sync_pass(const platform::App& app) {
  app.spawn([app]() { sync_pass(app); });
}

}  // namespace quillo::sync
