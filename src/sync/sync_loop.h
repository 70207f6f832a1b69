#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/app.h"

namespace quillo::sync {

// Time between two turns of the sync loop.
inline constexpr std::int64_t kSyncLoopPeriodMs = 15'000;

// The running sync loop. The shell keeps it from setup to shutdown and stops
// it before the runtime goes down. Thread-safe.
class SyncLoopHandle {
 public:
  // Asks the loop to end and wakes it from its wait; the turn that runs (a
  // probe may wait for its time-out) finishes first. Idempotent.
  void stop();
  bool stop_requested() const;
  // Waits until the loop task has ended (after stop()).
  void wait_stopped();

  // Used by the loop task.
  void wait_period(const platform::App& app);
  void mark_stopped();

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool stopped_ = false;
};

// One turn of the sync loop, without its wait. Online: starts a pass when
// writes are queued or in flight. Offline: probes Jira with the current-user
// request and marks the system online on any answer but a transport failure.
void sync_loop_turn(const platform::App& app);

// Starts the sync loop as a task of the asynchronous runtime; its first turn
// runs at once, then one every 15 s until stopped.
std::shared_ptr<SyncLoopHandle> start_sync_loop(const platform::App& app);

}  // namespace quillo::sync
