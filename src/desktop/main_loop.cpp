/*
 * Runs posted tasks one after another on the thread that calls run(), until an exit is requested.
 * post() and request_exit() may come from other threads; they change the shared state under the
 * mutex and wake the loop. The handler hears ready first, exit_requested once the queue is
 * drained, and exit last.
 */
#include "desktop/main_loop.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

namespace quillo::desktop {

namespace {
// An exception from one task or handler is reported and dropped, so the loop carries on.
void run_guarded(const char* what, const std::function<void()>& f) noexcept {
  try {
    f();
  } catch (const std::exception& e) {
    report_failure(what, e.what());
  } catch (...) {
    report_failure(what, "unknown error");
  }
}
}  // namespace

std::expected<void, std::string> MainLoop::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return std::unexpected(std::string("the event loop no longer takes tasks"));
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
  return {};
}

void MainLoop::request_exit(int code, bool restart) {
  {
    std::lock_guard lock(mutex_);
    // The first request wins; later codes and restart wishes are ignored.
    if (exit_requested_) return;
    exit_requested_ = true;
    exit_code_ = code;
    restart_ = restart;
  }
  wake_.notify_one();
}

std::size_t MainLoop::run_pending() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return ran;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs without the lock, so a task may itself call post() or request_exit().
    run_guarded("event-loop task", task);
    ++ran;
  }
}

RunOutcome MainLoop::run(App app, RunEventHandler handler) {
  { std::lock_guard lock(mutex_); }
  if (handler) run_guarded("run-event handler", [&] { handler(app, RunEvent{RunEventKind::ready, 0}); });
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !tasks_.empty() || exit_requested_; });
      if (tasks_.empty()) break;  // exit requested and the queue is drained
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    run_guarded("event-loop task", task);
  }
  int code;
  {
    std::lock_guard lock(mutex_);
    code = exit_code_;
  }
  // The handler may still post work (saving a running timer) while it runs.
  if (handler)
    run_guarded("run-event handler", [&] { handler(app, RunEvent{RunEventKind::exit_requested, code}); });
  run_pending();
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  // A task can still slip in between the previous pass and the flag. This pass runs it; from here
  // on post() refuses, so no accepted task is left behind.
  run_pending();
  if (handler) run_guarded("run-event handler", [&] { handler(app, RunEvent{RunEventKind::exit, code}); });
  std::lock_guard lock(mutex_);
  return RunOutcome{exit_code_, restart_};
}

bool MainLoop::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

std::string relaunch_self(int argc, char** argv, const std::string& program) {
  std::vector<char*> args(argv, argv + argc);
  std::string first = program;
  // For /proc/self/exe the old argv[0] is kept, since that path would say nothing about the
  // program's name.
  if (program != "/proc/self/exe" && !args.empty()) args[0] = first.data();
  args.push_back(nullptr);
  ::execv(program.c_str(), args.data());
  // Reached only on failure, because a successful execv does not return.
  return std::string("cannot start the program again: ") + std::strerror(errno);
}

}  // namespace quillo::desktop
