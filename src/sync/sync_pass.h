#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "cache/pending_writes.h"
#include "platform/app.h"
#include "sync/write_outcome.h"

namespace quillo::sync {

// Managed state: set while a sync pass runs, so that only one runs at a time.
// `ended` is notified (under `mutex`) each time a pass lets go of the flag.
struct SyncPassFlag {
  std::atomic<bool> running = false;
  std::mutex mutex;
  std::condition_variable ended;
};

// Managed state a test may register: `before_write` is called on the pass's
// thread with each claimed write, before the pass decides whether to send it.
struct SyncPassHooks {
  std::function<void(const cache::PendingWrite&)> before_write;
};

// Starts one sync pass as a detached task of the asynchronous runtime and
// returns at once. A pass that finds another one running returns without any
// work or event; every pass that runs ends by emitting `pending-writes-changed`.
void spawn_sync_pass(const platform::App& app);

// One sync pass on the calling thread (single flight, see spawn_sync_pass).
// Sends the due writes one at a time, oldest first, until none is due, Jira
// cannot be reached or a write fails.
void sync_pass(const platform::App& app);

// Waits for a pass that is already running to end, then runs one on the
// calling thread; gives up at `deadline` (a pass begun by then runs on). A
// pass that another caller starts in between is waited for as well, so that
// when this returns before the deadline a whole pass ran after the call.
void sync_pass_after_running_one(const platform::App& app, std::chrono::steady_clock::time_point deadline);

}  // namespace quillo::sync
