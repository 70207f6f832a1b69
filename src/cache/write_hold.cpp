/*
 * Keeps the hold flag in the settings as "1" or "0", read through the database or on a connection
 * the caller already has. HoldSeenUnderLock mirrors a transaction's reading in one atomic, so
 * another thread can look at it without taking a lock.
 */
#include "cache/write_hold.h"

#include <string_view>

#include "cache/internal.h"
#include "cache/settings.h"

namespace quillo::cache {
namespace {

constexpr std::string_view kHeldKey = "pending_writes_held";

}  // namespace

StoreResult<bool> pending_writes_held(Database& db) {
  auto value = get_setting(db, kHeldKey);
  if (!value) return std::unexpected(value.error());
  // A setting never stored is not equal to "1" and so reads as not held.
  return *value == "1";
}

StoreResult<void> set_pending_writes_held(Database& db, bool held) {
  return set_setting(db, kHeldKey, held ? "1" : "0");
}

StoreResult<bool> detail::read_pending_writes_held(Connection& connection) {
  auto value = read_setting(connection, kHeldKey);
  if (!value) return std::unexpected(value.error());
  return *value == "1";
}

std::optional<bool> HoldSeenUnderLock::now() const {
  switch (state_.load()) {
    case kFree:
      return false;
    case kHeld:
      return true;
    default:
      return std::nullopt;
  }
}

void HoldSeenUnderLock::seen(bool held) { state_.store(held ? kHeld : kFree); }

void HoldSeenUnderLock::ended() { state_.store(kUnknown); }

}  // namespace quillo::cache
