#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "desktop/base_names.h"

namespace quillo::desktop {

// What a call answers: the `ok` value, or the `err` value (usually an error text),
// with their keys in the order the command built them.
using Answer = std::expected<OrderedJson, OrderedJson>;

// The means to answer one bridge call. Copyable (a task may carry it into a
// std::function); all copies share one answer slot, so a call is answered
// exactly once: the first ok()/err() wins and later ones are dropped. When the
// last copy is destroyed unanswered, the call is answered with the error
// "command ended without an answer", so a page's promise never stays pending.
// Thread-safe: any thread may answer.
class Reply {
 public:
  using Sink = std::function<void(Answer)>;

  explicit Reply(Sink sink);

  // Answers the call; false when it was answered already.
  bool ok(OrderedJson value) const;
  bool err(OrderedJson value) const;
  bool answer(Answer value) const;
  bool answered() const;

 private:
  struct Slot {
    explicit Slot(Sink s) : sink(std::move(s)) {}
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    Sink sink;
    std::atomic<bool> done = false;
  };
  std::shared_ptr<Slot> slot_;
};

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// A one-way message channel to the page that created it (progress of
// refresh_cache). Copyable and thread-safe; a message sent after the page went
// away is dropped by the window transport.
class Channel {
 public:
  // Delivers one message of channel `id` to the calling window.
  using Sink = std::function<std::expected<void, std::string>(std::uint64_t id, const OrderedJson& message)>;

  Channel(std::uint64_t id, Sink sink);
  std::uint64_t id() const { return id_; }
  std::expected<void, std::string> send(const OrderedJson& message) const;

 private:
  std::uint64_t id_;
  Sink sink_;
};

// The id of a "__CHANNEL__:{id}" argument value, or the error text
// "invalid channel value `{}`, expected a string in the `__CHANNEL__:ID` format".
std::expected<std::uint64_t, std::string> parse_channel_ref(const Json& value);

// One call of an application (non-plugin) command, as the dispatcher receives it.
struct Invocation {
  App app;
  std::string label;           // the calling window
  std::string command;         // the command name, exactly as sent
  Json args;                   // the argument object (an empty object when none was sent)
  Channel::Sink channel_sink;  // delivers channel messages to the calling window

  // The channel sender for an argument value of the form "__CHANNEL__:{id}",
  // bound to the calling window; the error text of parse_channel_ref otherwise.
  std::expected<Channel, std::string> channel(const Json& value) const;
};

// The dispatcher of the application's own commands. Answers whether the name is
// one of its commands; when it is, the handler answers through `reply` (at once
// or later from a task, keeping a copy). When it is not, the handler must leave
// `reply` unanswered: the bridge answers "Command {} not found". An exception
// escaping the handler is answered as an error by the bridge.
using InvokeHandler = std::function<bool(const Invocation& call, const Reply& reply)>;

}  // namespace quillo::desktop
