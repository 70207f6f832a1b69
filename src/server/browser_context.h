#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

#include "platform/app.h"

// What the front end reads of the browser extension's last report.
namespace quillo::server {

// A report counts while it is at most this old.
inline constexpr std::int64_t kReportFreshMs = 60000;

// {"active": IssueRecord or null, "others": [IssueRecord]}: the reported tickets
// with their cached fields (the page's summary wins); empty when the report is stale.
nlohmann::json browser_context(const platform::App& app);
// The first reported ticket (key, id, summary only), or null when there is none or it is stale.
nlohmann::json current_visible_ticket(const platform::App& app);
// Milliseconds since 1970 of the last report; 0 before any.
std::int64_t extension_last_heartbeat(const platform::App& app);

}  // namespace quillo::server
