/*
 * Copies the running timer for readers and turns that copy, or the outcome of a stop, into JSON.
 * clone_timer_state takes no lock itself, while both to_json overloads work on plain values and
 * need no timer lock around them. Keys appear in the order in which they are assigned, because
 * ordered_json keeps insertion order.
 */
#include "timer/timer_state.h"

#include <nlohmann/json.hpp>
#include <type_traits>

namespace quillo::timer {

namespace {

nlohmann::ordered_json optional_json(const std::optional<std::string>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

TimerStateView clone_timer_state(const std::optional<RunningTimer>& current) {
  // A default view says not running and leaves the other four fields null, so its JSON still
  // carries all five keys.
  if (!current) return TimerStateView{};
  return TimerStateView{
      .is_running = true,
      .issue_key = current->issue_key,
      .issue_id = current->issue_id,
      .started_at = current->started_at,
      .comment = current->comment,
  };
}

nlohmann::ordered_json to_json(const TimerStateView& view) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["isRunning"] = view.is_running;
  out["issueKey"] = optional_json(view.issue_key);
  out["issueId"] = optional_json(view.issue_id);
  out["startedAt"] =
      view.started_at ? nlohmann::ordered_json(*view.started_at) : nlohmann::ordered_json(nullptr);
  out["comment"] = optional_json(view.comment);
  return out;
}

nlohmann::ordered_json to_json(const StopTimerResult& result) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  std::visit(
      [&out](const auto& variant) {
        using T = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<T, StopJira>) {
          out["kind"] = "jira";
          out["worklogId"] = variant.worklog_id;
        } else if constexpr (std::is_same_v<T, StopDraft>) {
          out["kind"] = "draft";
          out["startedAtMs"] = variant.started_at_ms;
          out["durationSec"] = variant.duration_sec;
          out["comment"] = optional_json(variant.comment);
        } else {
          // StopNoOp is the one alternative left here; a fourth added to the variant would compile
          // and also be reported as noOp.
          out["kind"] = "noOp";
        }
      },
      result);
  return out;
}

}  // namespace quillo::timer
