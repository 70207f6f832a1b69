// Measures how long others hold the store's connection lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "cache/database.h"

namespace quillo::bench {

// Asks for the connection every 200 us from a thread of its own; the longest
// wait it sees is the longest hold of the lock by anyone else. std::mutex is
// not fair, so callers that take the lock back to back should leave the probe
// a gap, or its wait spans several holds.
class LockProbe {
 public:
  explicit LockProbe(cache::Database& db)
      : thread_([this, &db] {
          while (!stop_.load()) {
            const auto asked = std::chrono::steady_clock::now();
            { auto connection = db.lock(); }
            const std::int64_t waited =
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - asked)
                    .count();
            if (waited > max_wait_ns_.load()) max_wait_ns_.store(waited);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
        }) {}
  LockProbe(const LockProbe&) = delete;
  LockProbe& operator=(const LockProbe&) = delete;
  ~LockProbe() { stop(); }

  void stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  double max_wait_ms() const { return static_cast<double>(max_wait_ns_.load()) / 1e6; }

 private:
  std::atomic<bool> stop_ = false;
  std::atomic<std::int64_t> max_wait_ns_ = 0;
  std::thread thread_;
};

}  // namespace quillo::bench
