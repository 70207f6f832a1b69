#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace quillo::shell {

// SIGTERM (a desktop logout, `kill`) and SIGINT (Ctrl+C in a terminal) become
// an ordinary exit request instead of ending the process where it stands, so
// that files are never left half-written and the socket and lock are removed.
//
// The signals are blocked in every thread the program starts and taken by one
// thread of this class through a signal descriptor: the request is made from a
// normal thread, where locks and allocation are allowed, never from a signal
// handler. Threads that libraries start before main() do not block them; there
// a handler only records the signal and wakes the waiting thread. The thread
// sleeps until a signal or its stop comes, and one such object lives at a time.
class ExitSignals {
 public:
  // Installs the recording handler and blocks both signals in the calling
  // thread, and so in every thread it starts afterwards. Call before the program
  // starts its first thread.
  static void block();
  // Unblocks them again, for a program image that replaces this one (exec).
  static void unblock();
  // Ignores SIGPIPE for the whole process: a write to a socket or a standard
  // stream whose reader has gone fails with EPIPE instead of ending the
  // program (a peer that closes without reading the answer, `quillo | head`).
  // Programs the core starts get the default disposition back.
  static void ignore_broken_pipes();

  // Starts the waiting thread; `on_signal` runs on it once, for the first signal.
  explicit ExitSignals(std::function<void(int signal)> on_signal);
  ~ExitSignals();  // stops and joins the waiting thread
  ExitSignals(const ExitSignals&) = delete;
  ExitSignals& operator=(const ExitSignals&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace quillo::shell
