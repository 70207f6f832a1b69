#pragma once

#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <string>

#include "desktop/base_names.h"

namespace quillo::desktop {

enum class RunEventKind {
  ready,           // once, when the loop starts
  exit_requested,  // an exit or restart was asked for; the loop ends afterwards
  exit,            // the loop has ended
};

struct RunEvent {
  RunEventKind kind = RunEventKind::ready;
  int exit_code = 0;
};

using RunEventHandler = std::function<void(App, const RunEvent&)>;

struct RunOutcome {
  int exit_code = 0;
  bool restart = false;
};

// The event loop of a backend without a native one: a queue of tasks run one
// after another on the thread that calls run(). Thread-safe: any thread posts
// tasks and asks for the exit.
class MainLoop {
 public:
  // Fails once the loop has ended and takes no more tasks.
  std::expected<void, std::string> post(std::function<void()> task);
  // Asks the loop to end with this code, after the run-event handler saw the request.
  void request_exit(int code, bool restart = false);
  // Runs until an exit request. The handler sees ready first, then for the
  // request exit_requested (on this thread, before the loop ends) and exit.
  // A task or handler that throws is reported on standard error and the loop goes on.
  RunOutcome run(App app, RunEventHandler handler);
  // Runs queued tasks without blocking (for tests that play the loop).
  std::size_t run_pending();
  bool stopped() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool exit_requested_ = false;
  bool stopped_ = false;
  int exit_code_ = 0;
  bool restart_ = false;
};

// Starts the program again with the same arguments (after a restart request):
// this program, or `program` (a newly installed version). Answers only on failure.
std::string relaunch_self(int argc, char** argv, const std::string& program = "/proc/self/exe");

}  // namespace quillo::desktop
