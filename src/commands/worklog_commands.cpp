/*
 * Turns worklog edits into local store writes that a later sync pass sends to Jira. A front-end
 * command checks its input, calls the matching save function, and only after success starts the
 * sync pass. The save function edits the store and then announces the change, so listeners that
 * read the store on the event find the new data. A store error ends the path before any event or
 * sync.
 */
#include "commands/worklog_commands.h"

#include <fmt/format.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "cache/active_timer.h"
#include "cache/issues.h"
#include "cache/settings.h"
#include "cache/worklogs.h"
#include "commands/tray_refresh.h"
#include "jira/account.h"
#include "jira/api.h"
#include "platform/core_events.h"
#include "sync/sync.h"
#include "timer/timer_state.h"

namespace quillo::commands {

namespace {

// The issue key to store with a worklog: the cached key, else the id itself.
std::string issue_key_for(cache::Database& db, const std::string& issue_id) {
  // A failed lookup and an issue that is not cached are treated alike, so saving a worklog does
  // not depend on the issue being in the cache.
  auto issue = cache::get_issue_by_id(db, issue_id);
  if (issue && *issue) return (*issue)->issue_key;
  return issue_id;
}

// Jira keeps whole minutes: a new row stores what Jira will hold, so the day's total does not
// move by the seconds when the next fetch replaces the row.
std::int64_t as_jira_keeps(std::int64_t duration_sec) {
  // The cast to unsigned needs a duration that is not negative; checked_duration ensures this for
  // the create command, other callers must see to it themselves.
  return static_cast<std::int64_t>(jira::round_to_minutes(static_cast<std::uint64_t>(duration_sec)));
}

// Call this only after the store edit has succeeded. The start time travels with the saved event;
// the second event tells listeners that the queue of unsent writes is different now.
void announce_change(const platform::App& app, std::int64_t started_at_ms) {
  (void)app.emit(platform::events::kWorklogSaved, started_at_ms);
  sync::emit_pending_writes_changed(app);
}

}  // namespace

CommandResult<void> check_start(std::int64_t started_at_ms) {
  if (!jira::is_writable_start(started_at_ms))
    return std::unexpected(
        fmt::format("startedAtMs {} is not a date and time from 1970 to 9999", started_at_ms));
  return {};
}

CommandResult<std::int64_t> checked_duration(std::uint64_t duration_sec) {
  if (duration_sec == 0) return std::unexpected(std::string("durationSec must be at least 1 second"));
  // Compared as unsigned, before the cast: a value beyond the signed range, such as 2^63, is
  // refused here instead of turning negative below.
  if (duration_sec > static_cast<std::uint64_t>(kMaxDurationSec))
    return std::unexpected(fmt::format("durationSec {} is too large", duration_sec));
  return static_cast<std::int64_t>(duration_sec);
}

nlohmann::ordered_json to_json(const MoveWorklogResult& result) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["newId"] = result.new_id;
  // The conditional needs the same type on both sides, hence the explicit JSON null for a missing
  // warning.
  out["warning"] = result.warning ? nlohmann::ordered_json(*result.warning) : nlohmann::ordered_json(nullptr);
  return out;
}

std::string resolve_account_id(const platform::App& app, cache::Database& db) {
  auto& current = app.state<jira::CurrentAccountId>();
  std::optional<std::string> id;
  {
    // The id is copied out under the lock and the lock is released before the settings are read,
    // so no other user of the account id waits for the database.
    std::lock_guard lock(current.mutex);
    id = current.id;
  }
  if (id) return *id;
  auto stored = cache::get_setting(db, "account_id");
  // Two levels: the read itself can fail, and the setting can be absent. Both end in the empty
  // text.
  if (stored && *stored) return **stored;
  return {};
}

CommandResult<std::string> save_new_worklog(const platform::App& app, cache::Database& db,
                                            const std::string& issue_id, std::int64_t started_at_ms,
                                            std::int64_t duration_sec,
                                            const std::optional<std::string>& comment) {
  // Key and author are looked up before the write because the stored row carries both.
  const std::string issue_key = issue_key_for(db, issue_id);
  const std::string author = resolve_account_id(app, db);
  // A draft given its ticket comes with whole seconds, as a stopped timer does.
  auto local_id = cache::create_worklog_offline(db, author, issue_id, issue_key, started_at_ms,
                                                as_jira_keeps(duration_sec), comment);
  // From here on the worklog is stored. The recent list below is a convenience, so its failure is
  // ignored and the caller still gets the new id.
  if (!local_id) return std::unexpected(cache::to_string(local_id.error()));
  (void)cache::add_recent_worklog(db, issue_id);
  announce_change(app, started_at_ms);
  return *local_id;
}

CommandResult<std::string> save_stopped_timer(const platform::App& app, cache::Database& db,
                                              cache::StoppedTimer stop) {
  // Whatever author the caller put in the struct is overwritten, and the duration is brought to
  // Jira's minutes, before the store sees it.
  stop.author_account_id = resolve_account_id(app, db);
  stop.duration_sec = as_jira_keeps(stop.duration_sec);
  auto local_id = cache::store_stopped_timer(db, stop);
  if (!local_id) return std::unexpected(cache::to_string(local_id.error()));
  announce_change(app, stop.started_at_ms);
  return *local_id;
}

CommandResult<void> save_worklog_update(const platform::App& app, cache::Database& db,
                                        const std::string& issue_id, const std::string& worklog_id,
                                        std::optional<std::int64_t> started_at_ms, std::int64_t duration_sec,
                                        const std::optional<std::string>& comment) {
  // A start given by the caller wins; the cache is asked only when there is none.
  std::optional<std::int64_t> start = started_at_ms;
  if (!start) {
    auto cached = cache::get_worklog_started_at(db, worklog_id);
    // The read can succeed and still hold no start, in which case the variable stays empty and the
    // refusal below applies.
    if (cached) start = *cached;
  }
  // Jira would take whatever start is queued; none is known, so nothing is queued.
  if (!start)
    return std::unexpected(
        fmt::format("cannot update worklog {}: its start is not known here, give startedAtMs", worklog_id));
  auto updated = cache::update_worklog_offline(db, issue_id, worklog_id, *start, duration_sec, comment);
  if (!updated) return std::unexpected(cache::to_string(updated.error()));
  // The start announced is the one stored, even when it came from the cache.
  announce_change(app, *start);
  return {};
}

CommandResult<void> save_worklog_delete(const platform::App& app, cache::Database& db,
                                        const std::string& issue_id, const std::string& worklog_id) {
  // The start is read before the delete, because the row it comes from may be gone afterwards.
  // When it cannot be found, the delete goes ahead and the event carries 0.
  std::int64_t start = 0;
  if (auto cached = cache::get_worklog_started_at(db, worklog_id); cached && *cached) start = **cached;
  auto deleted = cache::delete_worklog_offline(db, issue_id, worklog_id);
  if (!deleted) return std::unexpected(cache::to_string(deleted.error()));
  announce_change(app, start);
  return {};
}

CommandResult<MoveWorklogResult> save_worklog_move(
    const platform::App& app, cache::Database& db, const std::string& old_issue_id,
    const std::string& old_worklog_id, const std::string& old_issue_key, const std::string& new_issue_id,
    std::int64_t started_at_ms, std::int64_t duration_sec, const std::optional<std::string>& comment) {
  // The new issue's key is looked up here, while the old issue's key is supplied by the caller.
  const std::string new_issue_key = issue_key_for(db, new_issue_id);
  const std::string author = resolve_account_id(app, db);
  // Removing the old worklog and adding the new one is a single store call, so this function has
  // one error to handle and never has to undo half a move.
  auto new_id =
      cache::move_worklog_offline(db, author, old_issue_id, old_worklog_id, old_issue_key, new_issue_id,
                                  new_issue_key, started_at_ms, duration_sec, comment);
  if (!new_id) return std::unexpected(cache::to_string(new_id.error()));
  (void)cache::add_recent_worklog(db, new_issue_id);
  announce_change(app, started_at_ms);
  // This path has no warning to give; the field is still written to JSON as null.
  return MoveWorklogResult{.new_id = *new_id, .warning = std::nullopt};
}

CommandResult<void> create_worklog(const platform::App& app, std::string issue_id, std::int64_t started_at_ms,
                                   std::uint64_t duration_sec, std::optional<std::string> comment) {
  // Both checks come before the database is touched, so refused input leaves no row, no queued
  // write and no event.
  if (auto start = check_start(started_at_ms); !start) return start;
  auto duration = checked_duration(duration_sec);
  if (!duration) return std::unexpected(duration.error());
  auto& db = app.state<cache::Database>();
  auto saved = save_new_worklog(app, db, issue_id, started_at_ms, *duration, comment);
  // The temporary id is dropped: this command answers only success or the error text.
  if (!saved) return std::unexpected(saved.error());
  // Started after the save, so the pass can find the write that was just queued.
  sync::spawn_sync_pass(app);
  schedule_tray_menu_rebuild(app);
  return {};
}

CommandResult<void> update_worklog(const platform::App& app, std::string issue_id, std::string worklog_id,
                                   std::uint64_t duration_sec, std::optional<std::int64_t> started_at_ms,
                                   std::optional<std::string> comment) {
  // A missing start is allowed here and is filled in from the cache by save_worklog_update; only
  // one that was given is checked.
  if (started_at_ms)
    if (auto start = check_start(*started_at_ms); !start) return start;
  auto duration = checked_duration(duration_sec);
  if (!duration) return std::unexpected(duration.error());
  auto& db = app.state<cache::Database>();
  auto saved = save_worklog_update(app, db, issue_id, worklog_id, started_at_ms, *duration, comment);
  if (!saved) return saved;
  sync::spawn_sync_pass(app);
  return {};
}

CommandResult<void> delete_worklog(const platform::App& app, std::string issue_id, std::string worklog_id) {
  auto& db = app.state<cache::Database>();
  auto deleted = save_worklog_delete(app, db, issue_id, worklog_id);
  if (!deleted) return deleted;
  sync::spawn_sync_pass(app);
  return {};
}

CommandResult<MoveWorklogResult> move_worklog(const platform::App& app, std::string old_issue_id,
                                              std::string old_worklog_id, std::string old_issue_key,
                                              std::string new_issue_id, std::int64_t started_at_ms,
                                              std::uint64_t duration_sec,
                                              std::optional<std::string> comment) {
  if (auto start = check_start(started_at_ms); !start) return std::unexpected(start.error());
  auto duration = checked_duration(duration_sec);
  if (!duration) return std::unexpected(duration.error());
  auto& db = app.state<cache::Database>();
  // The checked signed duration is passed on, not the unsigned argument.
  auto moved = save_worklog_move(app, db, old_issue_id, old_worklog_id, old_issue_key, new_issue_id,
                                 started_at_ms, *duration, comment);
  if (!moved) return moved;
  sync::spawn_sync_pass(app);
  schedule_tray_menu_rebuild(app);
  return moved;
}

}  // namespace quillo::commands
