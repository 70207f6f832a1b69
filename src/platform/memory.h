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

// Bounds the allocator's arenas to a few, shared by every thread. glibc gives
// each thread that meets a busy arena one of its own (up to eight per core), and
// small blocks freed there stay with it: an answer built on a task thread and
// written on a bridge thread left free space in two arenas of dozens, which no
// later call of another thread reuses. Call it once at start-up with
// keep_large_blocks_mapped. False when the allocator did not take it.
bool bound_arenas();

// Asks the allocator to give back the free pages every arena holds, after a
// large answer whose many small blocks were freed on the threads that held them.
void return_free_memory();

}  // namespace quillo::platform
