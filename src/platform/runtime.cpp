#include "platform/runtime.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/thread_name.h"

namespace quillo::platform {

struct ThreadPoolRunner::Impl {
  explicit Impl(std::size_t threads) : pool(threads) {}
  asio::thread_pool pool;
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t pending = 0;
  std::atomic<int> next_worker{1};
};

namespace {
// The pool whose task the current thread runs, if any.
thread_local const void* t_running_pool = nullptr;
// Whether this thread already carries a worker's name. Asio starts the workers
// itself, so each one is named when it runs its first task.
thread_local bool t_worker_named = false;
}  // namespace

ThreadPoolRunner::ThreadPoolRunner(std::size_t threads) : impl_(std::make_unique<Impl>(threads == 0 ? 1 : threads)) {}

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
  {
    std::lock_guard lock(impl_->mutex);
    ++impl_->pending;
  }
  asio::post(impl_->pool, [impl = impl_.get(), task = std::move(task)]() mutable {
    if (!t_worker_named) {
      set_current_thread_name("quillo-pool-" + std::to_string(impl->next_worker++));
      t_worker_named = true;
    }
    t_running_pool = impl;
    task();
    // The task's captures go before it counts as done, so that join() means
    // nothing of it is left (they may hold the last application handle).
    task = nullptr;
    {
      std::lock_guard lock(impl->mutex);
      if (--impl->pending == 0) impl->idle.notify_all();
    }
    t_running_pool = nullptr;
  });
}

void ThreadPoolRunner::join() {
  std::unique_lock lock(impl_->mutex);
  impl_->idle.wait(lock, [this] { return impl_->pending == 0; });
}

}  // namespace quillo::platform
