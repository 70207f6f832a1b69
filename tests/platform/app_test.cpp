/*
 * Tests App, the handle for shared state, events and work on the main loop, and ThreadPoolRunner,
 * which runs tasks on worker threads. The App tests run posted and spawned work by explicit calls,
 * so its timing is fixed. The pool tests use real threads: Gate holds a worker at a known point,
 * and weak pointers show when a task's captures are destroyed.
 */
#include "platform/app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/runtime.h"
#include "test_support.h"

namespace quillo::platform {
namespace {

struct Counter {
  int value = 0;
};

TEST(App, states_are_found_by_type_and_registered_once) {
  testing::TestApp t;
  EXPECT_EQ(t.app.try_state<Counter>(), nullptr);
  EXPECT_THROW(t.app.state<Counter>(), MissingState);
  EXPECT_TRUE(t.app.manage(std::make_shared<Counter>(Counter{3})));
  EXPECT_FALSE(t.app.manage(std::make_shared<Counter>(Counter{4})));
  // The copy sees the same states, and the value is still 3 because the second registration was
  // refused.
  App copy = t.app;
  EXPECT_EQ(copy.state<Counter>().value, 3);
}

TEST(App, refuses_invalid_event_names) {
  struct Case {
    const char* name;
    bool valid;
  };
  for (const Case& c : {Case{"worklog-saved", true}, Case{"main-window:navigate", true}, Case{"a/b_c", true},
                        Case{"", false}, Case{"bad name", false}, Case{"quote\"", false}}) {
    // A fresh app for each row, so the event count starts at zero and shows that a refused name
    // sends nothing.
    testing::TestApp t;
    EXPECT_EQ(t.app.emit(c.name, nullptr).has_value(), c.valid) << c.name;
    EXPECT_EQ(t.backend->events().size(), c.valid ? 1u : 0u) << c.name;
  }
}

TEST(App, posted_tasks_receive_a_handle_and_fail_when_the_loop_stopped) {
  testing::TestApp t;
  t.app.manage(std::make_shared<Counter>());
  ASSERT_TRUE(t.app.post_to_main([](App app) { app.state<Counter>().value++; }));
  EXPECT_EQ(t.backend->run_posted(), 1u);
  EXPECT_EQ(t.app.state<Counter>().value, 1);
  t.backend->set_loop_stopped(true);
  EXPECT_FALSE(t.app.post_to_main([](App) {}));
}

TEST(App, a_throwing_task_does_not_escape_the_runtime) {
  testing::TestApp t;
  t.app.spawn([] { throw std::runtime_error("boom"); });
  EXPECT_EQ(t.runner->run_all(), 1u);
}

TEST(ThreadPoolRunner, join_waits_for_nested_tasks) {
  ThreadPoolRunner pool(4);
  std::atomic<int> done = 0;
  for (int i = 0; i < 50; ++i) {
    pool.spawn([&] {
      // Spawned while the outer task still runs, so join has to wait for work added after it
      // began: 50 outer and 50 inner tasks make 100.
      pool.spawn([&] { done++; });
      done++;
    });
  }
  pool.join();
  EXPECT_EQ(done.load(), 100);
}

TEST(ThreadPoolRunner, last_owner_released_inside_its_own_task_frees_the_pool) {
  auto runner = std::make_shared<ThreadPoolRunner>(2);
  std::weak_ptr<ThreadPoolRunner> weak = runner;
  std::atomic<bool> ran = false;
  runner->spawn([keep = runner, &ran] { ran = true; });
  runner.reset();  // the task's capture is now the last owner
  // The pool may end on one of its own workers, and no owner is left to join it, so the test polls
  // with a bound.
  for (int i = 0; i < 5000 && !weak.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(ran.load());
}

TEST(ThreadPoolRunner, join_returns_after_the_tasks_captures_are_gone) {
  ThreadPoolRunner pool(2);
  auto token = std::make_shared<int>(1);
  std::weak_ptr<int> weak = token;
  pool.spawn([token = std::move(token)] {});
  // Running the task is not enough: its captures must be destroyed before join returns, or the
  // pointer could still be alive.
  pool.join();
  EXPECT_TRUE(weak.expired());
}

// Holds a task on a worker until released.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  // Both flags change under the mutex and stay set, so a signal sent before the other side waits
  // is not lost.
  bool entered = false;
  bool open = false;
  void enter_and_wait() {
    std::unique_lock lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [this] { return open; });
  }
  void wait_entered() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return entered; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

TEST(ThreadPoolRunner, shutdown_drops_queued_and_later_tasks_with_their_captures) {
  ThreadPoolRunner pool(1);
  Gate gate;
  pool.spawn([&] { gate.enter_and_wait(); });
  // The only worker is now busy, so the next task must stay in the queue.
  gate.wait_entered();
  std::atomic<int> ran = 0;
  auto queued = std::make_shared<int>(1);
  std::weak_ptr<int> queued_weak = queued;
  pool.spawn([&ran, queued = std::move(queued)] { ran++; });

  // shutdown blocks this thread until the running task ends, so another thread has to open the
  // gate.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate.release();
  });
  EXPECT_TRUE(pool.shutdown(std::chrono::seconds(30)));  // the running task finishes
  release.join();
  EXPECT_TRUE(queued_weak.expired());

  auto late = std::make_shared<int>(2);
  std::weak_ptr<int> late_weak = late;
  pool.spawn([&ran, late = std::move(late)] { ran++; });
  EXPECT_TRUE(late_weak.expired());
  pool.join();
  EXPECT_EQ(ran.load(), 0);
}

TEST(ThreadPoolRunner, shutdown_answers_false_while_a_task_still_runs_at_the_limit) {
  auto pool = std::make_unique<ThreadPoolRunner>(1);
  Gate gate;
  pool->spawn([&] { gate.enter_and_wait(); });
  gate.wait_entered();
  EXPECT_FALSE(pool->shutdown(std::chrono::milliseconds(20)));
  // Must come before the reset, whose wait would otherwise never end.
  gate.release();
  pool.reset();  // the destructor still waits for the worker
}

}  // namespace
}  // namespace quillo::platform
