/*
 * Runs posted tasks one at a time on a single worker thread: post queues under the mutex and wakes
 * run, while stop raises the flag, lets run empty the queue and joins the thread.
 */
#include "server/report_lane.h"

#include "platform/thread_name.h"

namespace quillo::server {

void ReportLane::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void ReportLane::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void ReportLane::run() {
  platform::set_current_thread_name("api-reports");
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      // Tests the queue and not stopping_, so that tasks queued before the stop still run.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // An exception leaving the thread function would end the process.
    try {
      task();
    } catch (...) {
      // The task's reply is dropped with it, which answers 503.
    }
  }
}

}  // namespace quillo::server
