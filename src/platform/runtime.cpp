#include "platform/runtime.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/thread_name.h"

namespace quillo::platform {

// The tasks wait in our own queue, not in the pool's: a queued task may hold the
// last handle of the application that owns this runtime, and only a queue we
// can empty lets shutdown() release it.
struct ThreadPoolRunner::Impl {
  explicit Impl(std::size_t threads) : pool(threads) {}

  // Runs the oldest queued task, if any (one pool handler per spawned task).
  void run_next();

  asio::thread_pool pool;
  std::mutex mutex;
  std::condition_variable idle;
  std::deque<std::function<void()>> queue;  // guarded by mutex
  std::size_t pending = 0;                  // queued or running; guarded by mutex
  std::size_t running = 0;                  // guarded by mutex
  bool closed = false;                      // guarded by mutex
  std::atomic<int> next_worker{1};
};

namespace {
// The pool whose task the current thread runs, if any.
thread_local const void* t_running_pool = nullptr;
// Whether this thread already carries a worker's name. Asio starts the workers
// itself, so each one is named when it runs its first task.
thread_local bool t_worker_named = false;
}  // namespace

void ThreadPoolRunner::Impl::run_next() {
  std::function<void()> task;
  {
    std::lock_guard lock(mutex);
    if (queue.empty()) return;  // dropped by shutdown()
    task = std::move(queue.front());
    queue.pop_front();
    ++running;
  }
  if (!t_worker_named) {
    set_current_thread_name("quillo-pool-" + std::to_string(next_worker++));
    t_worker_named = true;
  }
  t_running_pool = this;
  task();
  // The task's captures go before it counts as done, so that join() means
  // nothing of it is left (they may hold the last application handle).
  task = nullptr;
  {
    std::lock_guard lock(mutex);
    --running;
    if (--pending == 0 || running == 0) idle.notify_all();
  }
  t_running_pool = nullptr;
}

ThreadPoolRunner::ThreadPoolRunner(std::size_t threads)
    : impl_(std::make_unique<Impl>(threads == 0 ? 1 : threads)) {}

ThreadPoolRunner::~ThreadPoolRunner() {
  if (t_running_pool == impl_.get()) {
    // The last owner went away inside one of our own tasks: a pool cannot join
    // itself, so another thread waits for the workers and frees the pool.
    impl_->pool.stop();
    std::thread([impl = std::move(impl_)] {
      set_current_thread_name("quillo-pool-end");
      impl->pool.join();
    }).detach();
    return;
  }
  impl_->pool.stop();
  impl_->pool.join();
}

void ThreadPoolRunner::spawn(std::function<void()> task) {
  bool queued = false;
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->closed) {
      impl_->queue.push_back(std::move(task));
      ++impl_->pending;
      queued = true;
    }
  }
  // A dropped task's captures are released on return, outside the lock.
  if (!queued) return;
  asio::post(impl_->pool, [impl = impl_.get()] { impl->run_next(); });
}

void ThreadPoolRunner::join() {
  std::unique_lock lock(impl_->mutex);
  impl_->idle.wait(lock, [this] { return impl_->pending == 0; });
}

bool ThreadPoolRunner::shutdown(std::chrono::milliseconds limit) {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->closed = true;
    dropped.swap(impl_->queue);
    impl_->pending -= dropped.size();
  }
  // Released outside the lock: a capture's destructor may spawn (and be dropped).
  dropped.clear();
  {
    std::unique_lock lock(impl_->mutex);
    if (!impl_->idle.wait_for(lock, limit, [this] { return impl_->running == 0; })) return false;
  }
  impl_->idle.notify_all();  // join() callers see the dropped tasks gone
  impl_->pool.stop();
  impl_->pool.join();
  return true;
}

}  // namespace quillo::platform
