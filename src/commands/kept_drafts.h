#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cache/kept_drafts.h"
#include "commands/result.h"
#include "platform/app.h"
#include "timer/timer_state.h"

namespace quillo::commands {

// Keeps the draft of a stopped timer without an issue in the local store and
// announces it with the event "draft-kept" (its record as payload), so that the
// tracked time survives callers that have no page to hand it to. The draft stays
// stored when no window hears the event; take_kept_drafts hands it over later.
std::expected<void, std::string> keep_stopped_draft(const platform::App& app, const timer::StopDraft& draft);

// Keeps the answer of a stop with save when it is a draft; other answers need nothing.
std::expected<void, std::string> keep_if_draft(const platform::App& app,
                                               const timer::StopTimerResult& result);

// Stops the running timer with save and keeps its draft, for the stops whose
// answer reaches no page (quitting, the exit path, forgetting the configuration).
CommandResult<timer::StopTimerResult> stop_timer_keeping_draft(const platform::App& app);

// Every kept draft, oldest first; the ones answered are removed.
CommandResult<std::vector<cache::KeptDraft>> take_kept_drafts(const platform::App& app);

// {"id","startedAtMs","durationSec","comment"}, comment null when absent.
nlohmann::ordered_json to_json(const cache::KeptDraft& draft);
nlohmann::ordered_json to_json(const std::vector<cache::KeptDraft>& drafts);

}  // namespace quillo::commands
