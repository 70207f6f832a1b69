#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quillo::server {

// A thread of its own for the reports of visible tickets: their work (reading
// the body, the cache lookups, the commit of the summaries) waits there, in
// arrival order, so that the server's handler threads stay free for the routes
// that answer at once, such as /timer-state. A report keeps its place in the
// server's budget of bodies until it is answered, which bounds the queue.
class ReportLane {
 public:
  ReportLane() : thread_([this] { run(); }) {}
  ~ReportLane() { stop(); }
  ReportLane(const ReportLane&) = delete;
  ReportLane& operator=(const ReportLane&) = delete;

  // Dropped once the lane has stopped (a dropped reply answers 503).
  void post(std::function<void()> task);
  // Runs what is queued, then ends the thread. Idempotent.
  void stop();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once the members above exist
};

}  // namespace quillo::server
