#include "shell/exit_signals.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <ctime>

namespace quillo::shell {

namespace {

sigset_t exit_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// How often the waiting thread looks at its stop flag.
constexpr long kWaitSliceNs = 100'000'000;

}  // namespace

void ExitSignals::block() {
  const sigset_t set = exit_signal_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void ExitSignals::unblock() {
  const sigset_t set = exit_signal_set();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

ExitSignals::ExitSignals(std::function<void(int signal)> on_signal) {
  thread_ = std::thread([this, on_signal = std::move(on_signal)] {
    const sigset_t set = exit_signal_set();
    const timespec slice{0, kWaitSliceNs};
    bool delivered = false;
    while (!stop_.load()) {
      const int signal = sigtimedwait(&set, nullptr, &slice);
      if (signal < 0) continue;  // EAGAIN (time slice over) or EINTR
      // Later signals are taken and dropped: the exit is already on its way.
      if (!delivered) {
        delivered = true;
        on_signal(signal);
      }
    }
  });
}

ExitSignals::~ExitSignals() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

}  // namespace quillo::shell
