#include "platform/memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quillo::platform {

namespace {
// glibc's own starting value for both thresholds.
constexpr int kLargeBlockBytes = 128 * 1024;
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

}  // namespace quillo::platform
