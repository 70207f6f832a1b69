/*
 * Starts, stops and edits the single running timer, updating both the in-memory state and its
 * database row. Operations that change the timer hold operation_mutex throughout and take the
 * state's own mutex only for brief reads and writes, so database work does not block a reader of
 * the current timer. The stop and start helpers expect the operation lock to be held already,
 * which lets a start or a switch end the old timer and begin the new one as a single operation.
 */
#include "commands/timer_commands.h"

#include <mutex>
#include <nlohmann/json.hpp>

#include "cache/active_timer.h"
#include "cache/database.h"
#include "cache/issues.h"
#include "commands/kept_drafts.h"
#include "commands/tray_refresh.h"
#include "commands/worklog_commands.h"
#include "platform/core_events.h"
#include "sync/sync.h"

namespace quillo::commands {

namespace {

using timer::RunningTimer;
using timer::TimerState;

// Compared with whole seconds: 59999 ms truncates to 59 and is not kept, while 60000 ms gives 60
// and is.
constexpr std::int64_t kMinSavedSeconds = 60;

// Callers work on the copy after the state lock is released; the operation lock they hold keeps it
// current meanwhile.
std::optional<RunningTimer> copy_timer(TimerState& state) {
  std::lock_guard lock(state.mutex);
  return state.current;
}

std::optional<RunningTimer> take_timer(TimerState& state) {
  std::lock_guard lock(state.mutex);
  std::optional<RunningTimer> taken = std::move(state.current);
  // Needed because a moved-from optional still holds a value: without the reset the state would go
  // on reporting a timer.
  state.current.reset();
  return taken;
}

CommandResult<void> write_row(cache::Database& db, const RunningTimer& timer) {
  auto saved = cache::save_active_timer(db, timer.issue_key, timer.issue_id, timer.started_at, timer.comment);
  if (!saved) return std::unexpected(cache::to_string(saved.error()));
  return {};
}

// Whole seconds since the start, truncated toward zero. A start in the future
// counts as no time at all, so such a stop stores nothing and never answers a
// negative duration.
std::int64_t elapsed_seconds(const platform::App& app, const RunningTimer& timer) {
  // A start stored before starts were checked may be absurd: a difference that
  // does not fit counts as no time rather than overflowing.
  std::int64_t elapsed_ms = 0;
  if (__builtin_sub_overflow(app.now_ms(), timer.started_at, &elapsed_ms)) return 0;
  // For example, 61999 ms gives 61, and -1500 ms gives -1, which is then answered as 0.
  const std::int64_t elapsed = elapsed_ms / 1000;
  return elapsed < 0 ? 0 : elapsed;
}

// The stop with save; the caller holds the operation lock.
CommandResult<timer::StopTimerResult> stop_locked(const platform::App& app, TimerState& state) {
  const std::optional<RunningTimer> running = copy_timer(state);
  if (!running) return timer::StopNoOp{};

  auto& db = app.state<cache::Database>();
  const std::int64_t elapsed = elapsed_seconds(app, *running);
  timer::StopTimerResult result = timer::StopNoOp{};
  // Set when the save has already deleted the row, so that it is not cleared again below.
  bool row_cleared = false;
  // Only the id decides between draft and worklog: a timer with a key but no id becomes a draft.
  // Below the minimum neither branch runs and the result stays a no-op.
  if (elapsed >= kMinSavedSeconds && !running->issue_id) {
    // The cast to unsigned cannot wrap, since the elapsed time is at least 60 here.
    result = timer::StopDraft{.started_at_ms = running->started_at,
                              .duration_sec = static_cast<std::uint64_t>(elapsed),
                              .comment = running->comment};
  } else if (elapsed >= kMinSavedSeconds) {
    // The worklog and the deletion of the row commit together: a stored stop can
    // never come back after a restart and be stored a second time, and a failed
    // one leaves the timer running with nothing stored.
    auto local_id = save_stopped_timer(app, db,
                                       cache::StoppedTimer{.author_account_id = {},
                                                           .issue_id = *running->issue_id,
                                                           .issue_key = running->issue_key,
                                                           .started_at_ms = running->started_at,
                                                           .duration_sec = elapsed,
                                                           .comment = running->comment});
    if (!local_id) return std::unexpected(local_id.error());
    // Started after the save so that the background pass can find the new worklog.
    sync::spawn_sync_pass(app);
    result = timer::StopJira{.worklog_id = *local_id};
    row_cleared = true;
  }

  (void)take_timer(state);
  // A draft or a short stop has not touched the row yet. Left in place, it would outlive the
  // timer.
  if (!row_cleared) {
    auto cleared = cache::clear_active_timer(db);
    if (!cleared) return std::unexpected(cache::to_string(cleared.error()));
  }
  schedule_tray_menu_rebuild(app);
  // Sent for drafts and short stops too, although no worklog was stored; the payload is the start
  // time of the timer that ended.
  if (!std::holds_alternative<timer::StopJira>(result))
    (void)app.emit(platform::events::kWorklogSaved, running->started_at);
  return result;
}

// The start; the caller holds the operation lock.
CommandResult<void> start_locked(const platform::App& app, TimerState& state,
                                 std::optional<std::string> issue_key, std::optional<std::string> issue_id,
                                 std::optional<std::int64_t> started_at_ms,
                                 std::optional<std::string> comment) {
  const std::optional<RunningTimer> running = copy_timer(state);
  // The given start and comment are ignored in this case as well: changing them on a running timer
  // is the job of the update commands.
  if (running && running->issue_key == issue_key && running->issue_id == issue_id) return {};
  if (running) {
    // The stop's answer reaches no page: a draft of a timer without an id is kept.
    auto stopped = stop_locked(app, state);
    // A failed stop ends the start here, before the new timer is set.
    if (!stopped) return std::unexpected(stopped.error());
    if (auto kept = keep_if_draft(app, *stopped); !kept) return kept;
  }
  // Without a given start the clock is read here, after the old timer has been stopped and timed.
  RunningTimer next{.issue_key = std::move(issue_key),
                    .issue_id = std::move(issue_id),
                    .started_at = started_at_ms ? *started_at_ms : app.now_ms(),
                    .comment = std::move(comment)};
  {
    std::lock_guard lock(state.mutex);
    // The state gets a copy, because the row is written from this value after the lock is
    // released.
    state.current = next;
  }
  auto written = write_row(app.state<cache::Database>(), next);
  if (!written) return written;
  schedule_tray_menu_rebuild(app);
  return {};
}

// Applies an edit to a running timer and writes the row; no timer: nothing.
// Answers whether a timer ran.
template <class Edit>
CommandResult<bool> edit_running(const platform::App& app, Edit edit) {
  auto& state = app.state<TimerState>();
  std::lock_guard operation(state.operation_mutex);
  std::optional<RunningTimer> edited;
  {
    std::lock_guard lock(state.mutex);
    // False is a successful answer, which leaves it to the caller whether a missing timer is an
    // error.
    if (!state.current) return false;
    // The edit runs under the state lock, so it must be brief and must not take that lock itself.
    edit(*state.current);
    // Copied under the same lock, so the row is written from exactly what the edit left.
    edited = state.current;
  }
  auto written = write_row(app.state<cache::Database>(), *edited);
  if (!written) return std::unexpected(written.error());
  return true;
}

}  // namespace

CommandResult<void> start_timer_core(const platform::App& app, std::optional<std::string> issue_key,
                                     std::optional<std::string> issue_id,
                                     std::optional<std::int64_t> started_at_ms,
                                     std::optional<std::string> comment) {
  // Checked before the running timer is looked at, so a refused start leaves it untouched.
  if (started_at_ms)
    if (auto start = check_start(*started_at_ms); !start) return start;
  auto& state = app.state<TimerState>();
  std::lock_guard operation(state.operation_mutex);
  return start_locked(app, state, std::move(issue_key), std::move(issue_id), started_at_ms,
                      std::move(comment));
}

CommandResult<timer::StopTimerResult> stop_timer_core(const platform::App& app) {
  auto& state = app.state<TimerState>();
  std::lock_guard operation(state.operation_mutex);
  return stop_locked(app, state);
}

CommandResult<void> start_timer(const platform::App& app, std::optional<std::string> issue_key,
                                std::optional<std::string> issue_id,
                                std::optional<std::int64_t> started_at_ms,
                                std::optional<std::string> comment) {
  return start_timer_core(app, std::move(issue_key), std::move(issue_id), started_at_ms, std::move(comment));
}

CommandResult<timer::StopTimerResult> stop_timer(const platform::App& app) { return stop_timer_core(app); }

// Ends the timer and drops its time without a worklog or a draft, however long it ran. The event
// still goes out with the old start time. Without a timer it returns before the row, the tray or
// the event is touched.
CommandResult<void> stop_timer_no_save(const platform::App& app) {
  auto& state = app.state<TimerState>();
  std::lock_guard operation(state.operation_mutex);
  const std::optional<RunningTimer> taken = take_timer(state);
  if (!taken) return {};
  auto cleared = cache::clear_active_timer(app.state<cache::Database>());
  if (!cleared) return std::unexpected(cache::to_string(cleared.error()));
  schedule_tray_menu_rebuild(app);
  (void)app.emit(platform::events::kWorklogSaved, taken->started_at);
  return {};
}

// Unlike the stop without save, this clears the row even when no timer is in memory, and it emits
// no event.
CommandResult<void> discard_timer(const platform::App& app) {
  auto& state = app.state<TimerState>();
  std::lock_guard operation(state.operation_mutex);
  (void)take_timer(state);
  auto cleared = cache::clear_active_timer(app.state<cache::Database>());
  if (!cleared) return std::unexpected(cache::to_string(cleared.error()));
  schedule_tray_menu_rebuild(app);
  return {};
}

// The operation lock spans the stop and the start, so no other operation can slip in between them.
CommandResult<void> switch_timer_to_issue(const platform::App& app, std::string issue_key,
                                          std::string issue_id) {
  auto& state = app.state<TimerState>();
  std::lock_guard operation(state.operation_mutex);
  const std::optional<RunningTimer> running = copy_timer(state);
  // Only the key is compared: a timer on the same key keeps its id.
  if (running && running->issue_key && *running->issue_key == issue_key) return {};
  // With no timer running this answers a no-op, and the switch goes on to the start.
  auto stopped = stop_locked(app, state);
  if (!stopped) return std::unexpected(stopped.error());
  if (auto kept = keep_if_draft(app, *stopped); !kept) return kept;
  // The stop has emptied the state, so this begins a fresh timer. Neither the start time nor the
  // comment carries over: the new one starts now, without a comment.
  return start_locked(app, state, std::move(issue_key), std::move(issue_id), std::nullopt, std::nullopt);
}

// Whether a timer ran is not passed on: with none running, a valid start changes nothing and the
// call still succeeds.
CommandResult<void> update_timer_start(const platform::App& app, std::int64_t started_at_ms) {
  if (auto start = check_start(started_at_ms); !start) return start;
  auto edited = edit_running(app, [&](RunningTimer& timer) { timer.started_at = started_at_ms; });
  if (!edited) return std::unexpected(edited.error());
  return {};
}

CommandResult<void> update_timer_comment(const platform::App& app, std::optional<std::string> comment) {
  // An absent comment removes the present one.
  auto edited = edit_running(app, [&](RunningTimer& timer) { timer.comment = std::move(comment); });
  if (!edited) return std::unexpected(edited.error());
  return {};
}

CommandResult<void> assign_ticket_to_active_timer(const platform::App& app, std::string issue_key,
                                                  std::string issue_id) {
  // Key and id change under one lock, so a reader never sees them mixed from two issues. Moving
  // out of the captured arguments works because the edit is called at most once. With an id set, a
  // later stop of 60 s or more stores a worklog instead of answering a draft.
  auto edited = edit_running(app, [&](RunningTimer& timer) {
    timer.issue_key = std::move(issue_key);
    timer.issue_id = std::move(issue_id);
  });
  if (!edited) return std::unexpected(edited.error());
  // Here a missing timer is an error, as the ticket would have nothing to attach to.
  if (!*edited) return std::unexpected(std::string("no active timer"));
  schedule_tray_menu_rebuild(app);
  (void)app.emit(platform::events::kTimerStateChanged, nullptr);
  return {};
}

// Takes the state lock alone, so it need not wait for an operation that is busy with the database.
timer::TimerStateView get_timer_state(timer::TimerState& state) {
  std::lock_guard lock(state.mutex);
  return timer::clone_timer_state(state.current);
}

}  // namespace quillo::commands
