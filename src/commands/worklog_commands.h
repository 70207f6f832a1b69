#pragma once

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cache/database.h"
#include "cache/offline_edits.h"
#include "commands/result.h"
#include "jira/format.h"
#include "platform/app.h"

namespace quillo::commands {

// {"newId","warning"}; `warning` is always written (null).
struct MoveWorklogResult {
  std::string new_id;
  std::optional<std::string> warning;
  bool operator==(const MoveWorklogResult&) const = default;
};
nlohmann::ordered_json to_json(const MoveWorklogResult& result);

// A start a worklog or a timer can have: one that formats as a date and time
// from 1970 to 9999. Else "startedAtMs N is not a date and time from 1970 to 9999".
CommandResult<void> check_start(std::int64_t started_at_ms);

// The longest duration: any writable start plus it still fits in signed
// milliseconds, so no end-time arithmetic can overflow.
inline constexpr std::int64_t kMaxDurationSec =
    (std::numeric_limits<std::int64_t>::max() - jira::kLastWritableMs) / 1000;

// A duration as stored (signed seconds). Jira refuses a time spent of 0, and
// one beyond kMaxDurationSec cannot be added to a start: both are refused.
CommandResult<std::int64_t> checked_duration(std::uint64_t duration_sec);

// The author of locally created worklogs: the managed CurrentAccountId, else the
// setting `account_id`, else the empty text. Never fails.
std::string resolve_account_id(const platform::App& app, cache::Database& db);

// Body operations: the store edit (one transaction with its queued write), then
// `worklog-saved` and `pending-writes-changed`. They start no sync pass.

// Answers the temporary id of the new worklog.
CommandResult<std::string> save_new_worklog(const platform::App& app, cache::Database& db,
                                            const std::string& issue_id, std::int64_t started_at_ms,
                                            std::int64_t duration_sec,
                                            const std::optional<std::string>& comment);
// A timer's stop stored as a worklog in one store transaction (see
// cache::store_stopped_timer); the author is the signed-in account.
CommandResult<std::string> save_stopped_timer(const platform::App& app, cache::Database& db,
                                              cache::StoppedTimer stop);
// Without a start the cached one is used; a worklog whose start is not known
// either is refused rather than given an invented start.
CommandResult<void> save_worklog_update(const platform::App& app, cache::Database& db,
                                        const std::string& issue_id, const std::string& worklog_id,
                                        std::optional<std::int64_t> started_at_ms, std::int64_t duration_sec,
                                        const std::optional<std::string>& comment);
CommandResult<void> save_worklog_delete(const platform::App& app, cache::Database& db,
                                        const std::string& issue_id, const std::string& worklog_id);
CommandResult<MoveWorklogResult> save_worklog_move(
    const platform::App& app, cache::Database& db, const std::string& old_issue_id,
    const std::string& old_worklog_id, const std::string& old_issue_key, const std::string& new_issue_id,
    std::int64_t started_at_ms, std::int64_t duration_sec, const std::optional<std::string>& comment);

// The worklog write commands of the front end; each starts a sync pass after a
// successful edit, create and move also ask for a tray-menu rebuild.
CommandResult<void> create_worklog(const platform::App& app, std::string issue_id, std::int64_t started_at_ms,
                                   std::uint64_t duration_sec, std::optional<std::string> comment);
CommandResult<void> update_worklog(const platform::App& app, std::string issue_id, std::string worklog_id,
                                   std::uint64_t duration_sec, std::optional<std::int64_t> started_at_ms,
                                   std::optional<std::string> comment);
CommandResult<void> delete_worklog(const platform::App& app, std::string issue_id, std::string worklog_id);
CommandResult<MoveWorklogResult> move_worklog(const platform::App& app, std::string old_issue_id,
                                              std::string old_worklog_id, std::string old_issue_key,
                                              std::string new_issue_id, std::int64_t started_at_ms,
                                              std::uint64_t duration_sec, std::optional<std::string> comment);

}  // namespace quillo::commands
