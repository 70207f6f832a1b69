/*
 * Carries answers and progress messages back to the page that made a call. Copies of a reply share
 * one slot whose atomic flag lets a single answer through, and a channel pairs a sink with the id
 * parsed from a call's argument.
 */
#include "desktop/bridge_types.h"

#include <charconv>
#include <exception>

#include "platform/json_parse.h"

namespace quillo::desktop {

Reply::Reply(Sink sink) : slot_(std::make_shared<Slot>(std::move(sink))) {}

Reply::Slot::~Slot() {
  // Nothing is left to do if the call was answered. Otherwise the last copy is going away and the
  // page gets an error.
  if (done.exchange(true)) return;
  // A destructor must not throw: a failing sink loses only this late answer.
  try {
    if (sink) sink(std::unexpected(OrderedJson("command ended without an answer")));
  } catch (...) {
  }
}

bool Reply::answer(Answer value) const {
  // The exchange picks one winner when threads race. The flag is set before the sink runs, so a
  // sink that throws still counts as answered.
  if (slot_->done.exchange(true)) return false;
  if (slot_->sink) slot_->sink(std::move(value));
  return true;
}

bool Reply::ok(OrderedJson value) const { return answer(Answer(std::move(value))); }

bool Reply::err(OrderedJson value) const { return answer(std::unexpected(std::move(value))); }

bool Reply::answered() const { return slot_->done.load(); }

Channel::Channel(std::uint64_t id, Sink sink) : id_(id), sink_(std::move(sink)) {}

std::expected<void, std::string> Channel::send(const OrderedJson& message) const {
  if (!sink_) return std::unexpected(std::string("channel has no receiver"));
  return sink_(id_, message);
}

std::expected<std::uint64_t, std::string> parse_channel_ref(const Json& value) {
  auto invalid = [&value]() {
    return std::unexpected("invalid channel value `" + platform::json_text(value) +
                           "`, expected a string in the `" + std::string(kChannelPrefix) + "ID` format");
  };
  if (!value.is_string()) return invalid();
  const auto& text = value.get_ref<const std::string&>();
  if (!text.starts_with(kChannelPrefix)) return invalid();
  std::string_view digits = std::string_view(text).substr(kChannelPrefix.size());
  std::uint64_t id = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // The whole rest must be a number that fits 64 bits: "__CHANNEL__:42" gives 42, while
  // "__CHANNEL__:", "__CHANNEL__:42x" and "__CHANNEL__:-1" are refused.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return invalid();
  return id;
}

std::expected<Channel, std::string> Invocation::channel(const Json& value) const {
  auto id = parse_channel_ref(value);
  if (!id) return std::unexpected(id.error());
  return Channel(*id, channel_sink);
}

}  // namespace quillo::desktop
