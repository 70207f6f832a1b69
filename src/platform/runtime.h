#pragma once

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

  void spawn(std::function<void()> task) override;
  // Waits until every task spawned so far, and every task they spawned, has finished.
  void join();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillo::platform
