#include "platform/runtime.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <condition_variable>
#include <mutex>

namespace quillo::platform {

struct ThreadPoolRunner::Impl {
  explicit Impl(std::size_t threads) : pool(threads) {}
  asio::thread_pool pool;
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t pending = 0;
};

ThreadPoolRunner::ThreadPoolRunner(std::size_t threads) : impl_(std::make_unique<Impl>(threads == 0 ? 1 : threads)) {}

ThreadPoolRunner::~ThreadPoolRunner() {
  impl_->pool.stop();
  impl_->pool.join();
}

void ThreadPoolRunner::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(impl_->mutex);
    ++impl_->pending;
  }
  asio::post(impl_->pool, [impl = impl_.get(), task = std::move(task)]() {
    task();
    std::lock_guard lock(impl->mutex);
    if (--impl->pending == 0) impl->idle.notify_all();
  });
}

void ThreadPoolRunner::join() {
  std::unique_lock lock(impl_->mutex);
  impl_->idle.wait(lock, [this] { return impl_->pending == 0; });
}

}  // namespace quillo::platform
