#pragma once

namespace quillo::platform {

// Makes the allocator give a large block back to the system when it is freed,
// whichever thread held it. Call it once at start-up, before other threads run.
//
// glibc maps a block of 128 KiB or more on its own and unmaps it on free, but
// the first such free raises that threshold to the freed block's size (up to
// 32 MiB) and the trim threshold to twice that. From then on a block of a few
// MiB (a large bridge body, its parse, the copies a command makes) comes from
// the calling thread's arena, and the free space it leaves at the arena's top
// stays resident: free() keeps up to twice the threshold, and malloc_trim()
// shortens only the main arena's top. With a bridge pool of sixteen threads and
// the task pool beside it, twenty calls of 7 MiB kept about 400 MiB this way.
// Pinning both thresholds at glibc's starting value keeps large blocks mapped.
//
// False when the allocator did not take the setting (a sanitizer's allocator
// replaces glibc's); the program runs on with the allocator's own policy.
bool keep_large_blocks_mapped();

}  // namespace quillo::platform
