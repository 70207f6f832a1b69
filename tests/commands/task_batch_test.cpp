/*
 * Checks that a batch of jobs gives one answer per job, in start order, whether the runner
 * executes tasks at once, later or not at all. The same three jobs, one true, one throwing and one
 * false, go through three runners. A shared counter shows that each job ran exactly once.
 */
#include "commands/task_batch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "platform/runtime.h"
#include "test_support.h"

namespace quillo::testing {
namespace {

class DroppingRunner final : public platform::TaskRunner {
 public:
  // Discards the task, so a batch can finish on this runner only if the waiting thread runs the
  // jobs itself.
  void spawn(std::function<void()>) override {}
};

std::vector<std::function<bool()>> jobs(std::atomic<int>& ran) {
  return {
      [&] {
        ++ran;
        return true;
      },
      [&]() -> bool {
        ++ran;
        throw std::runtime_error("lost");
      },
      [&] {
        ++ran;
        return false;
      },
  };
}

TEST(TaskBatch, answers_each_job_in_start_order_whatever_runs_the_tasks) {
  struct Case {
    const char* name;
    std::shared_ptr<platform::TaskRunner> runner;
  };
  const Case cases[] = {
      {"worker_pool", std::make_shared<platform::ThreadPoolRunner>(3)},
      {"runner_that_holds_tasks_back", std::make_shared<QueueRunner>()},
      {"runner_that_drops_tasks", std::make_shared<DroppingRunner>()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::App app(platform::App::Parts{std::make_shared<RecordingBackend>(), c.runner, nullptr, nullptr});
    std::atomic<int> ran = 0;
    // A job that throws ends without an answer and counts as failed.
    EXPECT_EQ(commands::run_tasks_and_wait(app, jobs(ran)), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(ran.load(), 3);
    // Tasks still queued run after the batch has returned, and must not run a job a second time:
    // the counter stays at 3.
    if (auto* queue = dynamic_cast<QueueRunner*>(c.runner.get())) queue->run_all();  // finds every job taken
    EXPECT_EQ(ran.load(), 3);
  }
}

}  // namespace
}  // namespace quillo::testing
