#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "cache/active_timer.h"
#include "cache/database.h"
#include "cache/pending_writes.h"
#include "cache/worklogs.h"
#include "jira/client.h"
#include "jira/error.h"
#include "jira/records.h"
#include "platform/app.h"
#include "sync/events.h"
#include "sync/write_outcome.h"

namespace quillo::sync {

// The failure text of an update or delete whose worklog has no Jira id yet.
std::string waiting_for_create_error();

// Whether a worklog id is a local temporary one ("tmp_..."), not yet known to Jira.
bool is_temporary_id(const std::optional<std::string>& worklog_id);

// A write Jira accepted: what it changes here, and what the user is told.
struct Accepted {
  cache::CompletedWrite booking;
  std::optional<SyncWarningPayload> warning{};
};

// What sending one write came to, before anything of an accepted one is booked.
using Sent = std::variant<Accepted, WriteOutcome>;

// Carries out one queued write against Jira; an accepted write is answered
// with what its booking will change, and nothing of it is booked yet.
Sent send_write_unbooked(const platform::App& app, cache::Database& db, const jira::JiraClient& client,
                         const cache::PendingWrite& write);

// What the front end hears of a write Jira accepted once its booking (one
// transaction; a failed one is not the write's failure, as Jira holds the
// change already) is done: `worklog-reconciled`, `sync-warning` and `worklog-saved`.
void emit_accepted_write(const platform::App& app, const cache::PendingWrite& write,
                         const Accepted& accepted);

}  // namespace quillo::sync
