#include "desktop/headless/event_hub.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace quillo::desktop::headless {

std::optional<std::string> EventHub::Stream::next(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, wait, [this] { return !queue_.empty() || closed_; });
  if (closed_ || queue_.empty()) return std::nullopt;
  std::string data = std::move(queue_.front());
  queue_.pop_front();
  return data;
}

void EventHub::Stream::written() {
  {
    std::lock_guard lock(mutex_);
    ++written_;
  }
  changed_.notify_all();
}

bool EventHub::Stream::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::shared_ptr<EventHub::Stream> EventHub::open(std::string label) {
  auto stream = std::make_shared<Stream>(std::move(label));
  std::lock_guard lock(mutex_);
  streams_.push_back(stream);
  return stream;
}

void EventHub::close(const std::shared_ptr<Stream>& stream) {
  {
    std::lock_guard lock(stream->mutex_);
    stream->closed_ = true;
  }
  stream->changed_.notify_all();
  std::lock_guard lock(mutex_);
  std::erase(streams_, stream);
}

void EventHub::close_all() {
  std::vector<std::shared_ptr<Stream>> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(streams_);
  }
  for (auto& s : all) {
    {
      std::lock_guard lock(s->mutex_);
      s->closed_ = true;
    }
    s->changed_.notify_all();
  }
}

void EventHub::publish(std::optional<std::string_view> label, const std::string& data) {
  std::lock_guard lock(mutex_);
  for (auto& s : streams_) {
    if (label && s->label() != *label) continue;
    {
      std::lock_guard stream_lock(s->mutex_);
      s->queue_.push_back(data);
      ++s->queued_;
    }
    s->changed_.notify_all();
  }
}

void EventHub::publish_event(std::optional<std::string_view> label, std::string_view event,
                             const OrderedJson& payload) {
  publish(label, OrderedJson{{"event", event}, {"payload", payload}}.dump());
}

void EventHub::publish_channel(std::string_view label, std::uint64_t id, const OrderedJson& message) {
  publish(label, OrderedJson{{"channel", id}, {"message", message}}.dump());
}

void EventHub::flush(std::string_view label, std::chrono::milliseconds limit) {
  std::vector<std::shared_ptr<Stream>> targets;
  {
    std::lock_guard lock(mutex_);
    for (auto& s : streams_) {
      if (s->label() == label) targets.push_back(s);
    }
  }
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (auto& s : targets) {
    std::unique_lock lock(s->mutex_);
    std::uint64_t goal = s->queued_;
    s->changed_.wait_until(lock, deadline, [&] { return s->written_ >= goal || s->closed_; });
  }
}

std::size_t EventHub::stream_count(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(streams_.begin(), streams_.end(), [&](const auto& s) { return s->label() == label; }));
}

HeadlessBackend::HeadlessBackend(std::shared_ptr<MainLoop> loop, std::shared_ptr<EventHub> hub)
    : loop_(std::move(loop)), hub_(std::move(hub)) {}

std::expected<void, std::string> HeadlessBackend::emit(std::string_view event, const OrderedJson& payload) {
  hub_->publish_event(std::nullopt, event, payload);
  return {};
}

std::expected<void, std::string> HeadlessBackend::emit_to(std::string_view label, std::string_view event,
                                                          const OrderedJson& payload) {
  hub_->publish_event(label, event, payload);
  return {};
}

std::expected<void, std::string> HeadlessBackend::post_to_main(std::function<void()> task) {
  return loop_->post(std::move(task));
}

}  // namespace quillo::desktop::headless
