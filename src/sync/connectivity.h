#pragma once

#include <cstdint>
#include <mutex>
#include <nlohmann/json_fwd.hpp>

#include "platform/app.h"

namespace quillo::sync {

// Managed state: whether Jira is taken to be reachable. One value for the whole
// process, registered at start-up. The lock is held only while the fields are
// read or written, never while emitting, spawning or waiting for the network.
struct Connectivity {
  std::mutex mutex;
  bool online = true;           // guarded by mutex
  std::int64_t since = 0;       // epoch ms of the last change of `online`; 0 until the first change
  std::int64_t last_check = 0;  // epoch ms of the last recorded outcome of a Jira call
};

// {"online","since"}: payload of `connectivity-changed`, answer of `get_connectivity`.
struct ConnectivityPayload {
  bool online = true;
  std::int64_t since = 0;
  bool operator==(const ConnectivityPayload&) const = default;
};
nlohmann::ordered_json to_json(const ConnectivityPayload& payload);

// Records the outcome of a Jira call. Stores the time of the check; when the
// value changes, stores it with the time of the change, then (lock released)
// emits `connectivity-changed` and, on a change to online, starts a sync pass.
void set_connectivity(const platform::App& app, bool online);

// The online flag.
bool is_online(const platform::App& app);

// Command `get_connectivity`: the current value.
ConnectivityPayload get_connectivity(Connectivity& conn);

}  // namespace quillo::sync
