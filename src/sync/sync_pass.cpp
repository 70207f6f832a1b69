#include "sync/sync_pass.h"

#include <atomic>

#include "sync/events.h"

namespace quillo::sync {

namespace {

// Only one pass runs in the process at any time.
std::atomic<bool> sync_in_progress{false};

}  // namespace

void sync_pass(const platform::App& app) {
  if (sync_in_progress.exchange(true)) return;
  sync_in_progress.store(false);
  emit_pending_writes_changed(app);
}

void spawn_sync_pass(const platform::App& app) {
  app.spawn([app]() { sync_pass(app); });
}

}  // namespace quillo::sync
