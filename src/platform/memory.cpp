#include "platform/memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quillo::platform {

namespace {
// glibc's own starting value for both thresholds.
constexpr int kLargeBlockBytes = 128 * 1024;
// The arenas threads share: the bridge's and the task pool's threads rarely
// allocate at the same moment, so a few are enough to keep them from waiting.
constexpr int kArenas = 2;
}  // namespace

bool keep_large_blocks_mapped() {
#if defined(__GLIBC__)
  // Setting either threshold stops glibc from moving both; each is set so that
  // neither is left to a default another version might change.
  const bool mapped = ::mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes) == 1;
  const bool trimmed = ::mallopt(M_TRIM_THRESHOLD, kLargeBlockBytes) == 1;
  return mapped && trimmed;
#else
  return false;
#endif
}

bool bound_arenas() {
#if defined(__GLIBC__)
  return ::mallopt(M_ARENA_MAX, kArenas) == 1;
#else
  return false;
#endif
}

void return_free_memory() {
#if defined(__GLIBC__)
  (void)::malloc_trim(0);
#endif
}

}  // namespace quillo::platform
