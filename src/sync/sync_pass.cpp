#include "sync/sync_pass.h"

#include <optional>
#include <unordered_set>
#include <utility>

#include "cache/database.h"
#include "cache/pending_writes.h"
#include "cache/worklogs.h"
#include "cache/write_hold.h"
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

// Held writes wait for their owner; a hold that cannot be read holds them too.
bool writes_held(cache::Database& db) {
  auto held = cache::pending_writes_held(db);
  return !held || *held;
}

void process_pending_writes(const platform::App& app) {
  cache::Database& db = app.state<cache::Database>();
  auto config = jira::load_jira_config();
  if (!config) return;
  const jira::JiraClient client = jira::build_jira_client(*config, client_options(app));

  std::unordered_set<std::int64_t> sent;
  // The booking of a done write claims the next one in the same commit; a
  // pass claims by itself only at its start and after a booking that failed.
  std::optional<cache::PendingWrite> ahead;
  bool claimed_ahead = false;
  for (;;) {
    if (!is_online(app) || writes_held(db)) {
      if (ahead) (void)cache::return_unsent_pending_write(db, ahead->id);
      return;
    }
    std::optional<cache::PendingWrite> next = std::exchange(ahead, std::nullopt);
    if (!std::exchange(claimed_ahead, false)) {
      // Read and claimed in one statement: an edit cannot fold into the write
      // after it was read, and the claim is on disk before anything is sent.
      auto claimed = cache::claim_next_due_write(db);
      if (!claimed) return;
      next = std::move(*claimed);
    }
    if (!next) return;
    const cache::PendingWrite write = std::move(*next);
    // A write whose booking did not stick must not go out twice in one pass.
    if (sent.contains(write.id)) {
      (void)cache::return_unsent_pending_write(db, write.id);
      return;
    }
    sent.insert(write.id);

    WriteOutcome outcome = send_pending_write(app, db, client, write, true);
    if (auto* done = std::get_if<WriteDone>(&outcome)) {
      claimed_ahead = done->claimed_next;
      ahead = std::move(done->next);
      emit_pending_writes_changed(app);
      continue;
    }
    if (auto* failed = std::get_if<WriteFailed>(&outcome)) {
      book_failure(app, db, write, *failed);
      emit_pending_writes_changed(app);
      return;
    }
    if (std::get<WriteOffline>(outcome).never_sent) {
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
