/*
 * Sends JSON messages to the pages' open server-sent event streams. publish_event and
 * publish_channel build the text, publish frames it and queues it on each matching stream, and the
 * write callbacks count it so that flush can wait. Where both locks are held, the hub's mutex_ is
 * taken before an entry's mutex; the stream callbacks take only the entry's.
 */
#include "desktop/headless/event_hub.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/json_parse.h"

namespace quillo::desktop::headless {

bool EventHub::Entry::has_ended() {
  std::lock_guard lock(mutex);
  return ended;
}

std::vector<std::shared_ptr<EventHub::Entry>> EventHub::live(std::optional<std::string_view> label) const {
  // Ended streams are dropped here, on lookup, and not in the on_end callback, which would need
  // the hub's lock for it.
  std::erase_if(streams_, [](const auto& e) { return e->has_ended(); });
  std::vector<std::shared_ptr<Entry>> out;
  for (const auto& e : streams_)
    if (!label || e->label == *label) out.push_back(e);
  return out;
}

void EventHub::add(std::string label, std::shared_ptr<server::ResponseStream> stream) {
  auto entry = std::make_shared<Entry>();
  entry->label = std::move(label);
  entry->stream = stream;
  {
    std::lock_guard lock(mutex_);
    streams_.push_back(entry);
  }
  stream->on_end([entry] {
    {
      std::lock_guard lock(entry->mutex);
      entry->ended = true;
    }
    entry->changed.notify_all();
  });
}

void EventHub::close_all() {
  std::vector<std::shared_ptr<Entry>> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(streams_);
  }
  // Closed after mutex_ is released, so that closing does not hold up other users of the hub.
  for (auto& e : all) e->stream->close();
}

void EventHub::publish(std::optional<std::string_view> label, const std::string& data) {
  const std::string frame = "data: " + data + "\n\n";
  // Under the hub's lock, so that every stream gets the messages in one order.
  std::lock_guard lock(mutex_);
  for (auto& e : live(label)) {
    {
      std::lock_guard entry_lock(e->mutex);
      ++e->queued;
    }
    // queued went up before this write and the entry's lock is free again, so a callback that runs
    // at once neither deadlocks nor takes written past queued.
    e->stream->write(frame, [e](bool) {
      {
        std::lock_guard entry_lock(e->mutex);
        ++e->written;
      }
      e->changed.notify_all();
    });
  }
}

void EventHub::publish_event(std::optional<std::string_view> label, std::string_view event,
                             const OrderedJson& payload) {
  publish(label, platform::json_text(OrderedJson{{"event", event}, {"payload", payload}}));
}

void EventHub::publish_channel(std::string_view label, std::uint64_t id, const OrderedJson& message) {
  publish(label, platform::json_text(OrderedJson{{"channel", id}, {"message", message}}));
}

void EventHub::flush(std::string_view label, std::chrono::milliseconds limit) {
  std::vector<std::shared_ptr<Entry>> targets;
  {
    std::lock_guard lock(mutex_);
    targets = live(label);
  }
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (auto& e : targets) {
    std::unique_lock lock(e->mutex);
    // The goal is fixed now: with 5 queued and 3 written it waits for 5, even if more is published
    // meanwhile. The streams share one deadline, and running out of time is not reported.
    std::uint64_t goal = e->queued;
    e->changed.wait_until(lock, deadline, [&] { return e->written >= goal || e->ended; });
  }
}

std::size_t EventHub::stream_count(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return live(label).size();
}

HeadlessBackend::HeadlessBackend(std::shared_ptr<MainLoop> loop, std::shared_ptr<EventHub> hub)
    : loop_(std::move(loop)), hub_(std::move(hub)) {}

std::expected<void, std::string> HeadlessBackend::emit(std::string_view event, const OrderedJson& payload) {
  // Success means only that the hub took the event; with no stream open it reaches nobody.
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
