#pragma once

#include <cstdint>
#include <optional>

#include "cache/issues.h"
#include "commands/result_records.h"
#include "commands/states.h"
#include "platform/app.h"

namespace quillo::commands {

// A report counts while at most this old; an older one reads as no report.
inline constexpr std::int64_t kVisibleTicketsFreshMs = 60'000;

// The reported tickets as issues (the ticket's summary, other fields from the
// cache): the first carrying the active key as `active`, the rest as `others`.
BrowserContext get_browser_context(const platform::App& app, VisibleTicketList& visible);
// The first reported ticket (key, id, summary only), or none.
std::optional<cache::IssueRecord> get_current_visible_ticket(const platform::App& app,
                                                             VisibleTicketList& visible);
std::int64_t get_extension_last_heartbeat(VisibleTicketList& visible);
// The sign-in payload, handed out once; null when there is none.
platform::Json get_pending_oauth(PendingOauth& pending);

}  // namespace quillo::commands
