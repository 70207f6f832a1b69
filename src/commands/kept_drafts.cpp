/*
 * Saves the tracked time of timers stopped without an issue and hands it out again later. A stop
 * result goes through keep_if_draft to keep_stopped_draft, which writes the store first and then
 * emits the stored record as JSON. take_kept_drafts empties the store into one answer.
 */
#include "commands/kept_drafts.h"

#include <limits>

#include "cache/database.h"
#include "commands/timer_commands.h"
#include "platform/core_events.h"
#include "platform/json_parse.h"

namespace quillo::commands {

std::expected<void, std::string> keep_stopped_draft(const platform::App& app, const timer::StopDraft& draft) {
  // The length is limited before the cast, because an unsigned value above the signed 64-bit
  // maximum would turn negative.
  constexpr auto kMaxSeconds = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const auto seconds =
      static_cast<std::int64_t>(draft.duration_sec > kMaxSeconds ? kMaxSeconds : draft.duration_sec);
  auto kept = cache::keep_draft(app.state<cache::Database>(), draft.started_at_ms, seconds, draft.comment);
  // A failed write returns before the event, so no draft is announced that is not stored.
  if (!kept) return std::unexpected(cache::to_string(kept.error()));
  // Without a listening window the draft simply waits in the store.
  (void)app.emit(platform::events::kDraftKept, platform::Json::parse(platform::json_text(to_json(*kept))));
  return {};
}

std::expected<void, std::string> keep_if_draft(const platform::App& app,
                                               const timer::StopTimerResult& result) {
  if (const auto* draft = std::get_if<timer::StopDraft>(&result)) return keep_stopped_draft(app, *draft);
  return {};
}

CommandResult<timer::StopTimerResult> stop_timer_keeping_draft(const platform::App& app) {
  auto stopped = stop_timer_core(app);
  if (!stopped) return stopped;
  // The stop comes first, so an error from here concerns the keeping of the draft and replaces the
  // answer of a stop that succeeded.
  if (auto kept = keep_if_draft(app, *stopped); !kept) return std::unexpected(kept.error());
  return stopped;
}

CommandResult<std::vector<cache::KeptDraft>> take_kept_drafts(const platform::App& app) {
  auto taken = cache::take_kept_drafts(app.state<cache::Database>());
  if (!taken) return std::unexpected(cache::to_string(taken.error()));
  return std::move(*taken);
}

nlohmann::ordered_json to_json(const cache::KeptDraft& draft) {
  nlohmann::ordered_json out;
  out["id"] = draft.id;
  out["startedAtMs"] = draft.started_at_ms;
  out["durationSec"] = draft.duration_sec;
  // The key is written even without a comment, with null as its value.
  out["comment"] = draft.comment ? nlohmann::ordered_json(*draft.comment) : nlohmann::ordered_json(nullptr);
  return out;
}

nlohmann::ordered_json to_json(const std::vector<cache::KeptDraft>& drafts) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& draft : drafts) out.push_back(to_json(draft));
  return out;
}

}  // namespace quillo::commands
