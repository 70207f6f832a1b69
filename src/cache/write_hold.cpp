#include "cache/write_hold.h"

#include <string_view>

#include "cache/settings.h"

namespace quillo::cache {
namespace {

constexpr std::string_view kHeldKey = "pending_writes_held";

}  // namespace

StoreResult<bool> pending_writes_held(Database& db) {
  auto value = get_setting(db, kHeldKey);
  if (!value) return std::unexpected(value.error());
  return *value == "1";
}

StoreResult<void> set_pending_writes_held(Database& db, bool held) {
  return set_setting(db, kHeldKey, held ? "1" : "0");
}

}  // namespace quillo::cache
