/*
 * Gathers the start-up values through separate reads and drops their errors, so one failed read
 * leaves its own field at the default and the others still load.
 */
#include "cache/startup.h"

#include "cache/settings.h"

namespace quillo::cache {

StartupValues load_startup_values(Database& db) {
  StartupValues values;
  if (auto timer = load_active_timer(db)) values.timer = std::move(*timer);
  if (auto count = get_setting(db, "last_cached_count"); count && *count) {
    values.last_cached_count = parse_setting_u32(**count).value_or(0);
  }
  if (auto synced = get_setting(db, "last_synced_at"); synced && *synced) {
    // An unreadable text leaves this empty, whereas the count above falls back to 0.
    values.last_synced_at = parse_setting_i64(**synced);
  }
  if (auto account = get_setting(db, "account_id"); account && *account) {
    values.account_id = std::move(**account);
  }
  return values;
}

}  // namespace quillo::cache
