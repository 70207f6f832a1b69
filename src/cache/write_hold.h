#pragma once

#include <atomic>
#include <optional>

#include "cache/database.h"

// The hold on the pending-writes queue: while it is set, the sync engine sends
// none of the queued writes and drops none of them. It is kept in the store, so
// it outlives a restart, and goes with the rest of the cache when that is cleared.
namespace quillo::cache {

StoreResult<bool> pending_writes_held(Database& db);
StoreResult<void> set_pending_writes_held(Database& db, bool held);

// The hold as a transaction of the store read it, for a thread that checks it
// before each request and must not wait for that transaction's commit: while
// the transaction holds the store's lock nobody can change the hold, so what it
// read is the hold at that moment. Unknown while no such transaction holds the
// lock. Thread-safe.
class HoldSeenUnderLock {
 public:
  // The hold, when a transaction that read it holds the lock right now.
  std::optional<bool> now() const;

  // For the store, with its lock held: the hold just read, and later, still
  // before the lock is let go, that the transaction ends.
  void seen(bool held);
  void ended();

 private:
  enum State : int { kUnknown, kFree, kHeld };
  std::atomic<int> state_ = kUnknown;
};

}  // namespace quillo::cache
