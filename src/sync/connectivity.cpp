#include "sync/connectivity.h"

#include <nlohmann/json.hpp>

#include "platform/core_events.h"
#include "sync/sync_pass.h"

namespace quillo::sync {

nlohmann::ordered_json to_json(const ConnectivityPayload& payload) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["online"] = payload.online;
  out["since"] = payload.since;
  return out;
}

void set_connectivity(const platform::App& app, bool online) {
  Connectivity& conn = app.state<Connectivity>();
  const std::int64_t now = app.now_ms();
  ConnectivityPayload changed;
  {
    // Compare and store under one hold, so that of two callers reporting the
    // same change only one emits and starts a pass.
    std::lock_guard lock(conn.mutex);
    conn.last_check = now;
    if (conn.online == online) return;
    conn.online = online;
    conn.since = now;
    changed = {online, now};
  }
  (void)app.emit(platform::events::kConnectivityChanged, to_json(changed));
  if (online) spawn_sync_pass(app);
}

bool is_online(const platform::App& app) {
  Connectivity& conn = app.state<Connectivity>();
  std::lock_guard lock(conn.mutex);
  return conn.online;
}

ConnectivityPayload get_connectivity(Connectivity& conn) {
  std::lock_guard lock(conn.mutex);
  return {conn.online, conn.since};
}

}  // namespace quillo::sync
