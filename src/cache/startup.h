#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cache/active_timer.h"
#include "cache/database.h"

namespace quillo::cache {

// What start-up loads from the store into its states. Every failed read gives
// the default (no timer, count 0, no refresh time, no account id).
struct StartupValues {
  std::optional<ActiveTimerRow> timer{};
  std::uint32_t last_cached_count = 0;
  std::optional<std::int64_t> last_synced_at{};
  std::optional<std::string> account_id{};

  bool operator==(const StartupValues&) const = default;
};

// Reads, in this order, the running timer, last_cached_count, last_synced_at and
// account_id. Start-up then fills its states and calls requeue_in_flight_writes.
StartupValues load_startup_values(Database& db);

}  // namespace quillo::cache
