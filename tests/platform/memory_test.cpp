#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <thread>

#include "test_support.h"

namespace quillo::platform {
namespace {

// Each block is taken and freed on a thread of its own, as the bridge's handler
// threads and the task pool take turns. With glibc's moving thresholds only the
// first block went back: the first free raised the thresholds above the block's
// size, and each later one stayed in its thread's arena once freed.
TEST(LargeBlocks, a_large_block_freed_on_any_thread_goes_back_to_the_system) {
  const auto before = testing::heap_figures();
  if (!before) GTEST_SKIP() << "glibc's allocator does not serve malloc in this build";
  ASSERT_TRUE(keep_large_blocks_mapped());
  constexpr std::size_t kBlock = std::size_t{8} << 20;
  constexpr std::size_t kSlack = std::size_t{1} << 20;  // the threads' own arenas and caches
  for (int round = 0; round < 4; ++round) {
    char last = 0;
    std::thread([&last] {
      std::string block(kBlock, 'x');
      last = block.back();
    }).join();
    ASSERT_EQ(last, 'x');
    const auto after = testing::heap_figures();
    EXPECT_LT(after->held, before->held + kSlack) << "block " << round + 1 << " is still held";
  }
}

}  // namespace
}  // namespace quillo::platform
