#include "platform/thread_name.h"

#include <pthread.h>

namespace quillo::platform {

namespace {
// The kernel's limit without the terminating zero.
constexpr std::size_t kMaxThreadName = 15;
}  // namespace

void set_current_thread_name(std::string_view name) {
  std::string cut(name.substr(0, kMaxThreadName));
  // A name that cannot be set leaves the old one; nothing depends on it.
  static_cast<void>(pthread_setname_np(pthread_self(), cut.c_str()));
}

std::string current_thread_name() {
  char buffer[kMaxThreadName + 1] = {};
  if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0) return {};
  return buffer;
}

ScopedThreadName::ScopedThreadName(std::string_view name) : previous_(current_thread_name()) {
  set_current_thread_name(name);
}

ScopedThreadName::~ScopedThreadName() {
  if (!previous_.empty()) set_current_thread_name(previous_);
}

}  // namespace quillo::platform
