/*
 * Backs the time and waiting interfaces with the system's wall clock and a blocking sleep, each
 * handed out as a reference to one function-local static built on first use.
 */
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace quillo::platform {
namespace {

class SystemClock final : public Clock {
 public:
  std::int64_t now_ms() const override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
};

class ThreadSleeper final : public Sleeper {
 public:
  void sleep_ms(std::int64_t ms) override {
    // Zero and negative waits return at once.
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

}  // namespace

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

Sleeper& system_sleeper() {
  static ThreadSleeper sleeper;
  return sleeper;
}

}  // namespace quillo::platform
