#include "sync/sync_loop.h"

#include <chrono>

#include "cache/database.h"
#include "cache/pending_writes.h"
#include "cache/write_hold.h"
#include "jira/api.h"
#include "jira/client.h"
#include "jira/config.h"
#include "jira/error.h"
#include "platform/thread_name.h"
#include "sync/client_options.h"
#include "sync/connectivity.h"
#include "sync/send_write.h"
#include "sync/sync_pass.h"

namespace quillo::sync {

void SyncLoopHandle::stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
}

bool SyncLoopHandle::stop_requested() const {
  std::lock_guard lock(mutex_);
  return stop_;
}

void SyncLoopHandle::wait_stopped() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return stopped_; });
}

void SyncLoopHandle::mark_stopped() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  cv_.notify_all();
}

void SyncLoopHandle::wait_period(const platform::App& app) {
  // The system sleeper cannot be woken, and shutdown must not wait out a whole
  // period; an injected sleeper (virtual time) is used as it is.
  if (&app.sleeper() == &platform::system_sleeper()) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::milliseconds(kSyncLoopPeriodMs), [this] { return stop_; });
    return;
  }
  app.sleeper().sleep_ms(kSyncLoopPeriodMs);
}

void sync_loop_turn(const platform::App& app) {
  if (is_online(app)) {
    cache::Database& db = app.state<cache::Database>();
    auto counts = cache::pending_write_counts(db);
    auto held = cache::pending_writes_held(db);
    if (counts && counts->pending >= 1 && held && !*held) spawn_sync_pass(app);
    return;
  }
  auto config = jira::load_jira_config();
  if (!config) return;
  auto myself = jira::jira_get_myself(jira::build_jira_client(*config, client_options(app)));
  // Any answer at all, even an error status or one that does not decode, shows
  // that Jira can be reached again.
  if (myself || !jira::is_transport_failure(myself.error())) set_connectivity(app, true);
}

std::shared_ptr<SyncLoopHandle> start_sync_loop(const platform::App& app) {
  auto handle = std::make_shared<SyncLoopHandle>();
  app.spawn([app, handle]() {
    // Marked however the task ends, so that wait_stopped() cannot hang.
    struct StoppedMark {
      SyncLoopHandle& handle;
      ~StoppedMark() { handle.mark_stopped(); }
    } mark{*handle};
    platform::ScopedThreadName name("sync-loop");
    while (!handle->stop_requested()) {
      sync_loop_turn(app);
      if (handle->stop_requested()) break;
      handle->wait_period(app);
    }
  });
  return handle;
}

}  // namespace quillo::sync
