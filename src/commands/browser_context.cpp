/*
 * Turns the reported ticket list into issue records and hands out the waiting sign-in payload.
 * Each function locks the mutex of the state it reads, and the ticket functions first hold the
 * last heartbeat against the clock.
 */
#include "commands/browser_context.h"

#include <mutex>
#include <string>
#include <vector>

#include "cache/database.h"
#include "commands/issue_records.h"
#include "platform/diagnostics.h"

namespace quillo::commands {

namespace {

// The limit itself still counts: a heartbeat at 100'000 is fresh at 160'000 and stale at 160'001.
bool is_fresh(std::int64_t now, std::int64_t heartbeat) { return now - heartbeat <= kVisibleTicketsFreshMs; }

}  // namespace

BrowserContext get_browser_context(const platform::App& app, VisibleTicketList& visible) {
  const std::int64_t now = app.now_ms();
  std::vector<VisibleTicket> tickets;
  std::optional<std::string> active_key;
  {
    // The list is copied out so that the cache lookups below run without this mutex. A stale
    // report leaves both copies empty, which gives an empty context.
    std::lock_guard lock(visible.mutex);
    if (is_fresh(now, visible.last_heartbeat_ms)) {
      tickets = visible.tickets;
      active_key = visible.active_issue;
    }
  }
  auto& db = app.state<cache::Database>();
  BrowserContext context;
  for (const auto& ticket : tickets) {
    cache::IssueRecord record = record_over_cached(db, ticket.issue_key, ticket.issue_id, ticket.summary);
    // Only the first match becomes active; a second ticket with the same key goes to the others.
    if (!context.active && active_key && *active_key == ticket.issue_key)
      context.active = std::move(record);
    else
      context.others.push_back(std::move(record));
  }
  return context;
}

std::optional<cache::IssueRecord> get_current_visible_ticket(const platform::App& app,
                                                             VisibleTicketList& visible) {
  const std::int64_t now = app.now_ms();
  std::lock_guard lock(visible.mutex);
  if (!is_fresh(now, visible.last_heartbeat_ms) || visible.tickets.empty()) return std::nullopt;
  const auto& first = visible.tickets.front();
  cache::IssueRecord record;
  record.issue_key = first.issue_key;
  record.issue_id = first.issue_id;
  record.summary = first.summary;
  return record;
}

std::int64_t get_extension_last_heartbeat(VisibleTicketList& visible) {
  std::lock_guard lock(visible.mutex);
  return visible.last_heartbeat_ms;
}

platform::Json get_pending_oauth(PendingOauth& pending) {
  std::optional<nlohmann::json> taken;
  {
    std::lock_guard lock(pending.mutex);
    taken = std::move(pending.payload);
    // An optional that was moved from still has a value, so without the reset the next call would
    // hand out a hollow payload instead of null.
    pending.payload.reset();
  }
  if (!taken) return nullptr;
  platform::diag_line("[sso][core] get_pending_oauth returns the sign-in payload and empties the store");
  return std::move(*taken);
}

}  // namespace quillo::commands
