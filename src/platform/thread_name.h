#pragma once

#include <string>
#include <string_view>

namespace quillo::platform {

// Names the calling thread after its job, as debuggers, `top -H` and crash
// reports show it. Linux keeps at most 15 characters; a longer name is cut.
void set_current_thread_name(std::string_view name);

// The calling thread's name ("" when it cannot be read).
std::string current_thread_name();

// Names the calling thread for a scope and gives it its old name back at the end
// (for a long task that borrows a worker of the pool).
class ScopedThreadName {
 public:
  explicit ScopedThreadName(std::string_view name);
  ~ScopedThreadName();
  ScopedThreadName(const ScopedThreadName&) = delete;
  ScopedThreadName& operator=(const ScopedThreadName&) = delete;

 private:
  std::string previous_;
};

}  // namespace quillo::platform
