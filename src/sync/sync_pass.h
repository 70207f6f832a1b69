#pragma once

#include <atomic>

#include "platform/app.h"
#include "sync/write_outcome.h"

namespace quillo::sync {

// Managed state: set while a sync pass runs, so that only one runs at a time.
struct SyncPassFlag {
  std::atomic<bool> running = false;
};

// Starts one sync pass as a detached task of the asynchronous runtime and
// returns at once. A pass that finds another one running returns without any
// work or event; every pass that runs ends by emitting `pending-writes-changed`.
void spawn_sync_pass(const platform::App& app);

// One sync pass on the calling thread (single flight, see spawn_sync_pass).
// Sends the due writes one at a time, oldest first, until none is due, Jira
// cannot be reached or a write fails.
void sync_pass(const platform::App& app);

}  // namespace quillo::sync
