#include "shell/exit_signals.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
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

// A signal that reached a thread which does not block it: a library may start
// threads before main() runs (the web engine does), and those keep the default
// mask. The handler only records the signal; the waiting thread picks it up
// within one time slice.
std::atomic<int> g_caught_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void record_exit_signal(int signal) { g_caught_signal.store(signal); }

void install_recording_handler() {
  struct sigaction action {};
  action.sa_handler = &record_exit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace

void ExitSignals::block() {
  install_recording_handler();
  const sigset_t set = exit_signal_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void ExitSignals::ignore_broken_pipes() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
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
      int signal = sigtimedwait(&set, nullptr, &slice);
      if (signal < 0) signal = g_caught_signal.exchange(0);
      if (signal <= 0) continue;  // time slice over, or EINTR, with nothing caught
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
