#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/result.h"
#include "platform/app.h"
#include "timer/timer_state.h"

namespace quillo::commands {

// The cores through which every start and every stop with save goes (commands,
// tray actions, the local HTTP API, the exit step). They reach TimerState and the
// database through the application handle; both must be registered.
//
// Every timer operation holds TimerState::operation_mutex for its whole run, so
// operations on the one timer never interleave. No operation waits for the
// network; the sync pass a stop starts runs in the background.

// Starts a timer. A running timer with the same key and id (absent equals
// absent) is kept as it is; any other running timer is first stopped with save
// (its draft is kept, see kept_drafts.h). The start defaults to now.
CommandResult<void> start_timer_core(const platform::App& app, std::optional<std::string> issue_key,
                                     std::optional<std::string> issue_id,
                                     std::optional<std::int64_t> started_at_ms,
                                     std::optional<std::string> comment);

// Stops the running timer: 60 s or more with an issue id becomes a queued
// worklog ("jira"), 60 s or more without an id a "draft", anything shorter (or
// no timer) "noOp". When storing fails the timer keeps running, so the next stop
// stores the then longer time.
CommandResult<timer::StopTimerResult> stop_timer_core(const platform::App& app);

// The timer commands of the front end (arguments already read and typed).
// Asynchronous commands (a pool worker).
CommandResult<void> start_timer(const platform::App& app, std::optional<std::string> issue_key,
                                std::optional<std::string> issue_id,
                                std::optional<std::int64_t> started_at_ms,
                                std::optional<std::string> comment);
CommandResult<timer::StopTimerResult> stop_timer(const platform::App& app);
CommandResult<void> stop_timer_no_save(const platform::App& app);
CommandResult<void> discard_timer(const platform::App& app);
CommandResult<void> switch_timer_to_issue(const platform::App& app, std::string issue_key,
                                          std::string issue_id);
// Synchronous commands (event-loop thread).
CommandResult<void> update_timer_start(const platform::App& app, std::int64_t started_at_ms);
CommandResult<void> update_timer_comment(const platform::App& app, std::optional<std::string> comment);
CommandResult<void> assign_ticket_to_active_timer(const platform::App& app, std::string issue_key,
                                                  std::string issue_id);
timer::TimerStateView get_timer_state(timer::TimerState& state);

}  // namespace quillo::commands
