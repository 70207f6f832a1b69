#pragma once

#include "cache/database.h"

// The hold on the pending-writes queue: while it is set, the sync engine sends
// none of the queued writes and drops none of them. It is kept in the store, so
// it outlives a restart, and goes with the rest of the cache when that is cleared.
namespace quillo::cache {

StoreResult<bool> pending_writes_held(Database& db);
StoreResult<void> set_pending_writes_held(Database& db, bool held);

}  // namespace quillo::cache
