#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "platform/app.h"

namespace quillo::platform {

// The asynchronous runtime: a pool of worker threads (Asio). Destroying it waits
// for the tasks that already run and drops the ones not yet started.
class ThreadPoolRunner final : public TaskRunner {
 public:
  explicit ThreadPoolRunner(std::size_t threads);
  ~ThreadPoolRunner() override;
  ThreadPoolRunner(const ThreadPoolRunner&) = delete;
  ThreadPoolRunner& operator=(const ThreadPoolRunner&) = delete;

  // Queues the task; once the runtime is shut down the task is dropped unrun.
  void spawn(std::function<void()> task) override;
  // Waits until every task spawned so far, and every task they spawned, has finished.
  void join();

  // The exit step: no task starts from now on (the queued ones and any spawned
  // later are dropped unrun, their captures released), then waits at most
  // `limit` for the running ones and joins the workers. Answers false when a
  // task still runs at the limit; the workers are then left running.
  bool shutdown(std::chrono::milliseconds limit);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillo::platform
