#include "sync/sync_pass.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cache/database.h"
#include "cache/pending_writes.h"
#include "cache/worklogs.h"
#include "cache/write_hold.h"
#include "jira/api.h"
#include "jira/client.h"
#include "jira/config.h"
#include "jira/error.h"
#include "platform/core_events.h"
#include "platform/diagnostics.h"
#include "platform/thread_name.h"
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
    (void)app.emit(platform::events::kWorklogSaved, platform::Json(write.started_at_ms.value_or(0)));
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

// How many claimed writes wait behind the one on the wire. One is enough while
// a commit is shorter than a request; more carry the pass through a disk that
// is slow for a while (eight requests: about 180 ms at 20 ms a request), whose
// next commit then books the writes sent meanwhile.
constexpr std::size_t kClaimedAhead = 8;

// The store's side of a pass, on a thread of its own, so that its commits
// overlap the requests instead of coming between them: each of its
// transactions books every write Jira accepted since the one before, and
// claims due writes until kClaimedAhead wait to be sent. The sender never waits
// for a commit while a claimed write is ready, and reads the hold before each
// request without waiting for one either. The sender calls the public members
// from one thread; `mutex_` guards what both threads share, and is never held
// while the store is used or an event is emitted.
class StoreSide {
 public:
  // `claimed`: the first writes of the pass, claimed already, in the order to send them.
  StoreSide(const platform::App& app, cache::Database& db, std::vector<cache::PendingWrite> claimed)
      : app_(app),
        db_(db),
        ready_(claimed.begin(), claimed.end()),
        unbooked_(std::move(claimed)),
        more_due_(ready_.size() > kClaimedAhead),
        worker_([this] { run(); }) {}
  StoreSide(const StoreSide&) = delete;
  StoreSide& operator=(const StoreSide&) = delete;
  ~StoreSide() {
    try {
      finish();
    } catch (...) {
      // The pass ends in an exception already, or the sender has seen this one.
    }
  }

  // The next claimed write to send, once one is claimed; none when nothing
  // more is due. An event that failed on the store's side ends the pass here.
  std::optional<cache::PendingWrite> next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !ready_.empty() || failure_ || !may_claim(); });
    if (failure_) std::rethrow_exception(failure_);
    if (ready_.empty()) return std::nullopt;
    cache::PendingWrite write = std::move(ready_.front());
    ready_.pop_front();
    changed_.notify_all();
    return write;
  }

  // Whether the queue is held now: as the store's transaction under way read
  // it while it still holds the lock, else read here.
  bool held() {
    if (auto seen = hold_.now()) return *seen;
    return writes_held(db_);
  }

  // A write Jira accepted, booked in the store's next transaction.
  void book(cache::PendingWrite write, Accepted accepted) {
    accepted.booking.write_id = write.id;
    {
      std::lock_guard lock(mutex_);
      done_.emplace_back(std::move(write), std::move(accepted));
    }
    changed_.notify_all();
  }

  // A claimed write that leaves the pass unbooked: dropped, or given back with `give_back`.
  void forget(std::int64_t id) {
    std::lock_guard lock(mutex_);
    std::erase_if(unbooked_, [id](const cache::PendingWrite& w) { return w.id == id; });
  }

  // A claimed write the sender takes no further: it goes back to the queue with the others.
  void give_back(cache::PendingWrite write) {
    forget(write.id);
    std::lock_guard lock(mutex_);
    ready_.push_front(std::move(write));
  }

  // Waits until every write handed over is booked.
  void settle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return (done_.empty() && !busy_) || failure_; });
    if (failure_) std::rethrow_exception(failure_);
  }

  // Books the writes handed over, ends the store's thread and gives back the
  // claimed writes that were never sent, in one transaction.
  void finish() {
    if (!worker_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
    std::vector<std::int64_t> unsent;
    for (const auto& write : ready_) unsent.push_back(write.id);
    ready_.clear();
    if (!unsent.empty()) (void)cache::return_unsent_pending_writes(db_, unsent);
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  using Handed = std::pair<cache::PendingWrite, Accepted>;

  // Whether a transaction under way or to come may still claim a write.
  bool may_claim() const { return busy_ || !done_.empty() || more_due_; }

  void run() {
    platform::set_current_thread_name("sync-store");
    std::unique_lock lock(mutex_);
    while (true) {
      // Claims ride with the bookings, one commit for both; by themselves
      // only when the sender has nothing left to send.
      changed_.wait(
          lock, [this] { return stopping_ || !done_.empty() || (more_due_ && !failure_ && ready_.empty()); });
      // After each transaction the lock stays free for as long as that one
      // took, so that the store's other users never wait behind more than one
      // of the pass's commits, however slow the disk; what Jira answers
      // meanwhile is booked together. A sender with nothing left to send, or
      // the end of the pass, cuts the pause short.
      changed_.wait_until(lock, free_again_, [this] { return stopping_ || ready_.empty(); });
      if (done_.empty() && stopping_) return;
      std::vector<Handed> batch = std::exchange(done_, {});
      cache::BookAndClaim step;
      // Each booking may make due a write that waited for its worklog.
      if (!stopping_ && !failure_ && (more_due_ || !batch.empty()))
        step.claims = kClaimedAhead - std::min(kClaimedAhead, ready_.size());
      for (const auto& [write, accepted] : batch) {
        step.done.push_back(accepted.booking);
        std::erase_if(unbooked_, [&](const cache::PendingWrite& w) { return w.id == write.id; });
      }
      step.unbooked = unbooked_;
      busy_ = true;
      lock.unlock();
      const auto began = std::chrono::steady_clock::now();
      auto booked = cache::book_and_claim_writes(db_, step, &hold_);
      const auto ended = std::chrono::steady_clock::now();
      lock.lock();
      busy_ = false;
      free_again_ = ended + (ended - began);
      if (booked) {
        for (const auto& write : booked->claimed) {
          ready_.push_back(write);
          unbooked_.push_back(write);
        }
        more_due_ = !booked->held && booked->claimed.size() == step.claims;
      } else {
        // Nothing was claimed: the claims are tried again by themselves,
        // unless they were all that failed.
        more_due_ = !batch.empty();
      }
      changed_.notify_all();
      if (batch.empty()) continue;
      lock.unlock();
      try {
        for (const auto& [write, accepted] : batch) {
          emit_accepted_write(app_, write, accepted);
          emit_pending_writes_changed(app_);
        }
      } catch (...) {
        lock.lock();
        if (!failure_) failure_ = std::current_exception();
        changed_.notify_all();
        continue;
      }
      lock.lock();
    }
  }

  const platform::App& app_;
  cache::Database& db_;
  cache::HoldSeenUnderLock hold_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<cache::PendingWrite> ready_;      // claimed, not sent yet, in order
  std::vector<cache::PendingWrite> unbooked_;  // claimed and not booked yet
  std::vector<Handed> done_;                   // accepted, waiting for their booking
  bool more_due_;
  bool busy_ = false;
  std::chrono::steady_clock::time_point free_again_{};
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::thread worker_;
};

void process_pending_writes(const platform::App& app) {
  cache::Database& db = app.state<cache::Database>();
  auto config = jira::load_jira_config();
  if (!config) return;
  const jira::JiraClient client = jira::build_jira_client(*config, client_options(app));

  // Offline nothing is claimed: a claimed write no longer takes the edits that
  // come meanwhile, and this pass would only give it back.
  if (!is_online(app)) return;
  // Edits counted from before the first claim: once one comes, each write is
  // looked at before it is sent, for the update the edit queued behind it.
  const std::uint64_t edits_before_claims = db.edit_count();
  // Read and claimed in one statement each: an edit cannot fold into a write
  // after it was read, and a claim is on disk before anything is sent. A held
  // queue claims nothing.
  auto first = cache::book_and_claim_writes(db, cache::BookAndClaim{.claims = kClaimedAhead + 1});
  if (!first || first->claimed.empty()) return;
  StoreSide store(app, db, std::move(first->claimed));

  std::unordered_set<std::int64_t> sent;
  const SyncPassHooks* hooks = app.try_state<SyncPassHooks>();
  while (std::optional<cache::PendingWrite> next = store.next()) {
    cache::PendingWrite write = std::move(*next);
    if (hooks && hooks->before_write) hooks->before_write(write);
    // A write whose booking did not stick must not go out twice in one pass.
    if (!is_online(app) || store.held() || sent.contains(write.id)) {
      store.give_back(std::move(write));
      break;
    }
    sent.insert(write.id);
    // A retry reads what the store holds of an earlier try's worklog: the
    // bookings before it land first.
    if (write.attempts >= 1) store.settle();
    // An edit of a claimed write queued an update behind it: both go as one.
    if (db.edit_count() != edits_before_claims) {
      if (auto folded = cache::fold_edits_into_claimed_write(db, write)) write = std::move(*folded);
    }

    Sent outcome = send_write_unbooked(app, db, client, write);
    if (auto* accepted = std::get_if<Accepted>(&outcome)) {
      store.book(std::move(write), std::move(*accepted));
      continue;
    }
    store.forget(write.id);
    WriteOutcome& result = std::get<WriteOutcome>(outcome);
    if (std::holds_alternative<WriteDone>(result)) {  // a kind of write this version drops
      emit_pending_writes_changed(app);
      continue;
    }
    store.finish();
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
  store.finish();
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
