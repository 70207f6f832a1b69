/*
 * Checks how threads get and give back their names, read through current_thread_name. Tests that
 * set a name do so on a thread of their own, so the test runner's thread keeps its name.
 */
#include "platform/thread_name.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/runtime.h"

namespace quillo::platform {
namespace {

TEST(ThreadName, pool_workers_are_named_by_their_pool_and_number) {
  ThreadPoolRunner pool(3);
  std::mutex mutex;
  std::set<std::string> names;
  for (int i = 0; i < 30; ++i) {
    pool.spawn([&] {
      // The pause gives the other workers a chance to take tasks as well.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::lock_guard lock(mutex);
      names.insert(current_thread_name());
    });
  }
  pool.join();
  ASSERT_FALSE(names.empty());
  // At most three, not exactly three: the scheduler may leave a worker without a task.
  EXPECT_LE(names.size(), 3U);
  for (const auto& name : names) {
    EXPECT_TRUE(name == "quillo-pool-1" || name == "quillo-pool-2" || name == "quillo-pool-3") << name;
  }
}

TEST(ThreadName, a_scoped_name_is_given_back_at_the_end) {
  std::string during, after;
  std::thread([&] {
    set_current_thread_name("worker");
    {
      ScopedThreadName scoped("sync-loop");
      during = current_thread_name();
    }
    after = current_thread_name();
  }).join();
  EXPECT_EQ(during, "sync-loop");
  EXPECT_EQ(after, "worker");
}

TEST(ThreadName, a_name_longer_than_the_kernel_keeps_is_cut_to_fifteen_characters) {
  std::string name;
  std::thread([&] {
    // Linux keeps 16 bytes with the closing zero, so 15 of these 22 characters remain.
    set_current_thread_name("a-name-of-twenty-chars");
    name = current_thread_name();
  }).join();
  EXPECT_EQ(name, "a-name-of-twent");
}

}  // namespace
}  // namespace quillo::platform
