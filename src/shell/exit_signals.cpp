#include "shell/exit_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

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

// How often the waiting thread looks at its stop flag in the fallback below, when the process
// could not make the descriptors it waits on otherwise.
constexpr long kWaitSliceNs = 100'000'000;

// A signal that reached a thread which does not block it: a library may start
// threads before main() runs (the web engine does), and those keep the default
// mask. The handler only records the signal and wakes the waiting thread.
std::atomic<int> g_caught_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The waiting thread sleeps until a signal or its stop wakes it, with no time slice: a thread
// that woke ten times a second to look at a flag cost a quiet program more than all its own
// work. The wake pipe is made once for the process and never closed, as the handler may write
// to it from any thread at any moment; neither end ever blocks (a full pipe holds a wake already).
std::atomic<int> g_wake_write{-1};
static_assert(std::atomic<int>::is_always_lock_free);

int wake_read_end() {
  static const int read_end = [] {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    g_wake_write.store(ends[1]);
    return ends[0];
  }();
  return read_end;
}

// Async-signal-safe: one write, errno kept for the code the signal interrupted.
void wake_waiting_thread() {
  const int fd = g_wake_write.load();
  if (fd < 0) return;
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
  errno = saved;
}

extern "C" void record_exit_signal(int signal) {
  g_caught_signal.store(signal);
  wake_waiting_thread();
}

void install_recording_handler() {
  (void)wake_read_end();  // before the handler can run
  struct sigaction action {};
  action.sa_handler = &record_exit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

// The signal pending for the waiting thread or the process, taken; 0 for none.
int take_pending(int signals) {
  signalfd_siginfo info{};
  if (::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
    return static_cast<int>(info.ssi_signo);
  return g_caught_signal.exchange(0);
}

// Sleeps until a blocked signal is pending, the handler caught one, or the stop: each writes
// to the wake pipe or makes the signal descriptor readable.
void sleep_until_woken(int signals, int wake) {
  pollfd fds[2] = {{signals, POLLIN, 0}, {wake, POLLIN, 0}};
  (void)::poll(fds, 2, -1);
  char drained[64];
  while (::read(wake, drained, sizeof drained) > 0) {
  }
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
  (void)wake_read_end();
  thread_ = std::thread([this, on_signal = std::move(on_signal)] {
    const sigset_t set = exit_signal_set();
    // The two signals are blocked here as in every thread the program starts: the descriptor
    // takes them where they wait for the process or for this thread.
    const int signals = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    const int wake = wake_read_end();
    const timespec slice{0, kWaitSliceNs};
    bool delivered = false;
    while (!stop_.load()) {
      int signal = 0;
      if (signals >= 0 && wake >= 0) {
        signal = take_pending(signals);
        if (signal <= 0) {
          sleep_until_woken(signals, wake);
          continue;
        }
      } else {
        signal = sigtimedwait(&set, nullptr, &slice);
        if (signal < 0) signal = g_caught_signal.exchange(0);
        if (signal <= 0) continue;  // time slice over, or EINTR, with nothing caught
      }
      // Later signals are taken and dropped: the exit is already on its way.
      if (!delivered) {
        delivered = true;
        on_signal(signal);
      }
    }
    if (signals >= 0) ::close(signals);
  });
}

ExitSignals::~ExitSignals() {
  stop_.store(true);
  wake_waiting_thread();
  if (thread_.joinable()) thread_.join();
}

}  // namespace quillo::shell
