/*
 * Turns the state of the unsent-write queue and the results of sync into JSON events. An emitter
 * fills a payload struct, passes it through the matching to_json overload and drops the answer of
 * emit, so callers never learn of a failed emit. The queue's counts have two readers that differ
 * only when counting fails: one returns the reason, which the emitter sends on as a warning, the
 * other returns zeros.
 */
#include "sync/events.h"

#include <nlohmann/json.hpp>

#include "cache/pending_writes.h"
#include "cache/write_hold.h"
#include "platform/core_events.h"

namespace quillo::sync {

nlohmann::ordered_json to_json(const PendingWritesPayload& payload) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["count"] = payload.count;
  out["failed"] = payload.failed;
  out["held"] = payload.held;
  return out;
}

nlohmann::ordered_json to_json(const WorklogReconciledPayload& payload) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["tempId"] = payload.temp_id;
  out["realId"] = payload.real_id;
  return out;
}

nlohmann::ordered_json to_json(const SyncWarningPayload& payload) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["message"] = payload.message;
  // Both branches are built as JSON values because a string and nullptr have no common type for
  // the conditional.
  out["issueKey"] =
      payload.issue_key ? nlohmann::ordered_json(*payload.issue_key) : nlohmann::ordered_json(nullptr);
  return out;
}

namespace {

// A hold that cannot be read is reported as one: nothing is sent then either.
bool reads_as_held(cache::Database& db) {
  // A failed read answers true before the value is touched.
  auto held = cache::pending_writes_held(db);
  return !held || *held;
}

}  // namespace

void emit_pending_writes_changed(const platform::App& app) {
  cache::Database& db = app.state<cache::Database>();
  auto summary = read_pending_writes_summary(db);
  if (!summary) {
    // Never "nothing waiting" when the queue could not be read: say so instead.
    emit_sync_warning(app, SyncWarningPayload{.message = summary.error(), .issue_key = {}});
    return;
  }
  (void)app.emit(platform::events::kPendingWritesChanged, to_json(*summary));
}

std::string queue_unreadable_message(const cache::StoreError& error) {
  return "the queue of unsent changes cannot be read: " + cache::to_string(error);
}

std::expected<PendingWritesPayload, std::string> read_pending_writes_summary(cache::Database& db) {
  auto counts = cache::pending_write_counts(db);
  if (!counts) return std::unexpected(queue_unreadable_message(counts.error()));
  return PendingWritesPayload{counts->pending, counts->failed, reads_as_held(db)};
}

// A failed count gives the default payload (0, 0, false) without reading the hold; a caller that
// must tell failure from an empty queue needs read_pending_writes_summary.
PendingWritesPayload get_pending_writes_summary(cache::Database& db) {
  auto counts = cache::pending_write_counts(db);
  if (!counts) return {};
  return {counts->pending, counts->failed, reads_as_held(db)};
}

// Both ids are plain strings, the local one first: swapped arguments would still compile.
void emit_worklog_reconciled(const platform::App& app, const std::string& temp_id,
                             const std::string& real_id) {
  (void)app.emit(platform::events::kWorklogReconciled, to_json(WorklogReconciledPayload{temp_id, real_id}));
}

void emit_sync_warning(const platform::App& app, const SyncWarningPayload& payload) {
  (void)app.emit(platform::events::kSyncWarning, to_json(payload));
}

}  // namespace quillo::sync
