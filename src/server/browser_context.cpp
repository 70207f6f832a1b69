/*
 * Turns the shared list of reported tickets into JSON for the front end. Each reader locks the
 * list's mutex, and the two that answer tickets treat a stale report as no tickets. The full
 * answer copies the list first and reads the cache after unlocking, so the lock is not held during
 * lookups.
 */
#include "server/browser_context.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cache/cache.h"
#include "commands/states.h"

namespace quillo::server {

using nlohmann::json;

namespace {

// The limit is inclusive: an age of 60000 ms still counts, 60001 does not. Call with the list's
// mutex held.
bool fresh(const commands::VisibleTicketList& list, std::int64_t now) {
  return now - list.last_heartbeat_ms <= kReportFreshMs;
}

json record_json(const cache::IssueRecord& record) { return json::parse(cache::to_json(record).dump()); }

}  // namespace

json browser_context(const platform::App& app) {
  std::int64_t now = app.now_ms();
  std::vector<commands::VisibleTicket> tickets;
  std::optional<std::string> active_key;
  {
    auto& visible = app.state<commands::VisibleTicketList>();
    std::lock_guard lock(visible.mutex);
    if (fresh(visible, now)) {
      tickets = visible.tickets;
      active_key = visible.active_issue;
    }
  }
  json active = nullptr;
  json others = json::array();
  auto& db = app.state<cache::Database>();
  for (const auto& ticket : tickets) {
    cache::IssueRecord record;
    // A failed lookup and a miss are treated alike: the record then carries just the reported
    // fields.
    if (auto cached = cache::get_issue_by_key(db, ticket.issue_key); cached && *cached)
      record = cache::issue_record_from_cached(**cached);
    record.issue_key = ticket.issue_key;
    record.issue_id = ticket.issue_id;
    record.summary = ticket.summary;
    record.initiative_key.reset();
    record.initiative_summary.reset();
    // The first match becomes active; a repeat of its key goes to `others`. Without an active key
    // nothing matches, so `active` stays null.
    if (active.is_null() && active_key == ticket.issue_key)
      active = record_json(record);
    else
      others.push_back(record_json(record));
  }
  return json{{"active", std::move(active)}, {"others", std::move(others)}};
}

json current_visible_ticket(const platform::App& app) {
  auto& visible = app.state<commands::VisibleTicketList>();
  std::lock_guard lock(visible.mutex);
  if (!fresh(visible, app.now_ms()) || visible.tickets.empty()) return nullptr;
  const auto& first = visible.tickets.front();
  cache::IssueRecord record{first.issue_key, first.issue_id, first.summary};
  return record_json(record);
}

std::int64_t extension_last_heartbeat(const platform::App& app) {
  auto& visible = app.state<commands::VisibleTicketList>();
  std::lock_guard lock(visible.mutex);
  return visible.last_heartbeat_ms;
}

}  // namespace quillo::server
