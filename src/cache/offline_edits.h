#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cache/database.h"

namespace quillo::cache {

// Every edit changes the local worklog cache and queues (or folds into) the write
// for Jira in one transaction; any failure leaves the database as it was.

// Answers the temporary id of the new worklog ("tmp_{n}").
StoreResult<std::string> create_worklog_offline(Database& db, std::string_view author_account_id,
                                                std::string_view issue_id, std::string_view issue_key,
                                                std::int64_t started_at_ms, std::int64_t duration_sec,
                                                const std::optional<std::string>& comment);

// A running timer's stop, stored as a worklog.
struct StoppedTimer {
  std::string author_account_id;
  std::string issue_id;
  std::optional<std::string> issue_key;  // the timer's own; a stub is cached for it when missing
  std::int64_t started_at_ms = 0;
  std::int64_t duration_sec = 0;
  std::optional<std::string> comment;
};

// Stores the stop in one transaction: the issue's stub, the worklog row and its
// create write, the recent-issue entry and the deletion of the stored timer row.
// Any failure leaves all of them as they were, so the timer still runs. Answers
// the temporary id of the new worklog.
StoreResult<std::string> store_stopped_timer(Database& db, const StoppedTimer& stop);

// A temporary id that Jira's id has already replaced is followed to the real row.
StoreResult<void> update_worklog_offline(Database& db, std::string_view issue_id, std::string_view worklog_id,
                                         std::int64_t started_at_ms, std::int64_t duration_sec,
                                         const std::optional<std::string>& comment);

StoreResult<void> delete_worklog_offline(Database& db, std::string_view issue_id,
                                         std::string_view worklog_id);

// Answers the id under which the worklog now lives: the same id when it was not
// sent yet, else a new temporary id.
StoreResult<std::string> move_worklog_offline(Database& db, std::string_view author_account_id,
                                              std::string_view old_issue_id, std::string_view old_worklog_id,
                                              std::string_view old_issue_key, std::string_view new_issue_id,
                                              std::string_view new_issue_key, std::int64_t started_at_ms,
                                              std::int64_t duration_sec,
                                              const std::optional<std::string>& comment);

}  // namespace quillo::cache
