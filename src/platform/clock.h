#pragma once

#include <cstdint>

namespace quillo::platform {

// Where the current time comes from. Every rule that depends on time reads it
// through a Clock so that tests can run in virtual time.
class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since 1970-01-01 UTC.
  virtual std::int64_t now_ms() const = 0;
};

// How code waits. The real one blocks the calling thread; a test sleeper
// advances a manual clock and returns at once.
class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void sleep_ms(std::int64_t ms) = 0;
};

const Clock& system_clock();
Sleeper& system_sleeper();

}  // namespace quillo::platform
