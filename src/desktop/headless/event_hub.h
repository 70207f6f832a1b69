#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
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

namespace quillo::desktop::headless {

// The open event streams of the pages, per window label. Messages are queued
// per stream and written by the stream's own HTTP worker. Thread-safe.
class EventHub {
 public:
  class Stream {
   public:
    explicit Stream(std::string label) : label_(std::move(label)) {}
    const std::string& label() const { return label_; }
    // The next message, waiting at most `wait`; empty on time-out or when closed.
    std::optional<std::string> next(std::chrono::milliseconds wait);
    // Marks the message taken by next() as written to the page.
    void written();
    bool closed() const;

   private:
    friend class EventHub;
    std::string label_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;
    std::uint64_t queued_ = 0;
    std::uint64_t written_ = 0;
    bool closed_ = false;
  };

  std::shared_ptr<Stream> open(std::string label);
  void close(const std::shared_ptr<Stream>& stream);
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
  void publish(std::optional<std::string_view> label, const std::string& data);
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Stream>> streams_;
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
