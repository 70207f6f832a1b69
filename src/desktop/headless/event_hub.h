#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/base_names.h"
#include "desktop/main_loop.h"
#include "server/http_server.h"

namespace quillo::desktop::headless {

// The open event streams of the pages, per window label. A message is written
// to each stream it is for as one server-sent event ("data: JSON"), in the
// order published. Thread-safe.
class EventHub {
 public:
  // Adds an open stream of a window; it leaves the hub once it ends.
  void add(std::string label, std::shared_ptr<server::ResponseStream> stream);
  // Ends every stream (the server is stopping).
  void close_all();

  // {"event": NAME, "payload": VALUE} (the payload's keys in their order) to every stream, or to one window's
  // streams.
  void publish_event(std::optional<std::string_view> label, std::string_view event,
                     const OrderedJson& payload);
  // {"channel": ID, "message": VALUE} to one window's streams.
  void publish_channel(std::string_view label, std::uint64_t id, const OrderedJson& message);
  // Waits until the window's streams have written everything queued so far.
  void flush(std::string_view label, std::chrono::milliseconds limit);
  std::size_t stream_count(std::string_view label) const;

 private:
  // One stream and what was queued to it and written; the writes' callbacks
  // keep it alive, so they never reach the hub itself.
  struct Entry {
    std::string label;
    std::shared_ptr<server::ResponseStream> stream;
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t queued = 0;   // guarded by mutex
    std::uint64_t written = 0;  // guarded by mutex; sent or dropped
    bool ended = false;         // guarded by mutex
    bool has_ended();
  };

  void publish(std::optional<std::string_view> label, const std::string& data);
  // The entries that have not ended; the ended ones leave. Called with mutex_ held.
  std::vector<std::shared_ptr<Entry>> live(std::optional<std::string_view> label) const;

  mutable std::mutex mutex_;
  mutable std::vector<std::shared_ptr<Entry>> streams_;  // guarded by mutex_
};

// The Backend of the headless desktop: events go to the pages' event streams,
// posted tasks to the main loop.
class HeadlessBackend final : public Backend {
 public:
  HeadlessBackend(std::shared_ptr<MainLoop> loop, std::shared_ptr<EventHub> hub);
  std::expected<void, std::string> emit(std::string_view event, const OrderedJson& payload) override;
  std::expected<void, std::string> emit_to(std::string_view label, std::string_view event,
                                           const OrderedJson& payload) override;
  std::expected<void, std::string> post_to_main(std::function<void()> task) override;

 private:
  std::shared_ptr<MainLoop> loop_;
  std::shared_ptr<EventHub> hub_;
};

}  // namespace quillo::desktop::headless
