#pragma once

// Helpers shared by the store's own sources; not part of its interface.

#include <string>

#include "cache/database.h"
#include "cache/pending_writes.h"
#include "cache/worklogs.h"

namespace quillo::cache::detail {

inline constexpr const char* kWorklogColumns =
    "worklog_id, client_id, issue_id, issue_key, author_account_id, started_at_ms, duration_sec, "
    "comment, updated_at_ms, sync_state";

StoreResult<WorklogRow> read_worklog_row(const Statement& statement);

// Queues (or folds into a waiting) delete write for a worklog, dropping its
// waiting update; runs inside the caller's transaction.
StoreResult<void> queue_delete_write(Connection& connection, std::string_view issue_id,
                                     std::string_view worklog_id, std::int64_t now);

}  // namespace quillo::cache::detail
