#pragma once

#include <cstdint>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <variant>

namespace quillo::timer {

// The one running timer. Key and id are independent: a timer may run with
// either, both or neither; only the id decides whether a stop can store a worklog.
struct RunningTimer {
  std::optional<std::string> issue_key;
  std::optional<std::string> issue_id;
  std::int64_t started_at = 0;  // epoch milliseconds, UTC; not checked
  std::optional<std::string> comment;

  bool operator==(const RunningTimer&) const = default;
};

// Managed state: the running timer of the whole process, or none. It is
// mirrored in the `active_timer` row. Readers lock `mutex`, copy what they need
// and release it at once; the lock is never held while the database lock is
// taken.
//
// `operation_mutex` serialises whole timer operations (start, stop, edits) so
// that two stops of one timer cannot both store it and an edit cannot write the
// row back after a stop cleared it. Order: operation_mutex, then mutex or the
// database lock; nothing waits for the network while holding it.
struct TimerState {
  std::mutex mutex;
  std::optional<RunningTimer> current;  // guarded by mutex

  std::mutex operation_mutex;
};

// The copy of the timer that readers receive.
struct TimerStateView {
  bool is_running = false;
  std::optional<std::string> issue_key;
  std::optional<std::string> issue_id;
  std::optional<std::int64_t> started_at;
  std::optional<std::string> comment;

  bool operator==(const TimerStateView&) const = default;
};

// Builds the view of `current`; the caller holds TimerState::mutex.
TimerStateView clone_timer_state(const std::optional<RunningTimer>& current);

// {"isRunning","issueKey","issueId","startedAt","comment"}, nulls for what is absent.
nlohmann::ordered_json to_json(const TimerStateView& view);

// The answer of a stop with save.
struct StopJira {
  std::string worklog_id;  // local id of the stored worklog (temporary until synced)
  bool operator==(const StopJira&) const = default;
};
struct StopDraft {
  std::int64_t started_at_ms = 0;
  std::uint64_t duration_sec = 0;
  std::optional<std::string> comment;
  bool operator==(const StopDraft&) const = default;
};
struct StopNoOp {
  bool operator==(const StopNoOp&) const = default;
};
using StopTimerResult = std::variant<StopJira, StopDraft, StopNoOp>;

// {"kind":"jira","worklogId"}, {"kind":"draft","startedAtMs","durationSec","comment"}
// or {"kind":"noOp"}; `kind` first.
nlohmann::ordered_json to_json(const StopTimerResult& result);

}  // namespace quillo::timer
