#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "cache/database.h"
#include "platform/app.h"

namespace quillo::sync {

// {"count","failed","held"}: payload of `pending-writes-changed`, answer of
// `get_pending_writes_summary`. `count` holds writes 'queued' or 'in_flight',
// `failed` writes that Jira refused for good and that wait for the user,
// `held` whether the queue waits for the account that owns it (nothing is sent).
struct PendingWritesPayload {
  std::int64_t count = 0;
  std::int64_t failed = 0;
  bool held = false;
  bool operator==(const PendingWritesPayload&) const = default;
};
nlohmann::ordered_json to_json(const PendingWritesPayload& payload);

// {"tempId","realId"}: payload of `worklog-reconciled`.
struct WorklogReconciledPayload {
  std::string temp_id;
  std::string real_id;
  bool operator==(const WorklogReconciledPayload&) const = default;
};
nlohmann::ordered_json to_json(const WorklogReconciledPayload& payload);

// {"message","issueKey"}: payload of `sync-warning`; `issueKey` is always written (null when absent).
struct SyncWarningPayload {
  std::string message;
  std::optional<std::string> issue_key;
  bool operator==(const SyncWarningPayload&) const = default;
};
nlohmann::ordered_json to_json(const SyncWarningPayload& payload);

// Counts the queue and emits `pending-writes-changed`; when the count fails it
// emits `sync-warning` instead, never "nothing waiting".
void emit_pending_writes_changed(const platform::App& app);

// Command `get_pending_writes_summary`: the queue's counts, zeros when the
// count fails (never an error).
PendingWritesPayload get_pending_writes_summary(cache::Database& db);

// The queue's counts, or why they could not be read: a queue that cannot be
// read is not an empty one.
std::expected<PendingWritesPayload, std::string> read_pending_writes_summary(cache::Database& db);
std::string queue_unreadable_message(const cache::StoreError& error);

// Emits `worklog-reconciled` {tempId, realId}.
void emit_worklog_reconciled(const platform::App& app, const std::string& temp_id,
                             const std::string& real_id);

// Emits `sync-warning` {message, issueKey}.
void emit_sync_warning(const platform::App& app, const SyncWarningPayload& payload);

}  // namespace quillo::sync
