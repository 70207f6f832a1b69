#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cache/database.h"

namespace quillo::cache {

// The stored running timer (the single row of active_timer).
struct ActiveTimerRow {
  std::optional<std::string> issue_key{};
  std::optional<std::string> issue_id{};
  std::int64_t started_at_ms = 0;
  std::optional<std::string> comment{};

  bool operator==(const ActiveTimerRow&) const = default;
};

StoreResult<std::optional<ActiveTimerRow>> load_active_timer(Database& db);
// Replaces the row as a whole: a comment left out is cleared.
StoreResult<void> save_active_timer(Database& db, const std::optional<std::string>& issue_key,
                                    const std::optional<std::string>& issue_id, std::int64_t started_at_ms,
                                    const std::optional<std::string>& comment);
StoreResult<void> clear_active_timer(Database& db);

// One issue of the recent list: the key's latest row and its time.
struct RecentIssue {
  std::string issue_key{};
  std::string issue_id{};
  std::string summary{};
  std::int64_t t = 0;  // latest logged_at, epoch ms

  bool operator==(const RecentIssue&) const = default;
};

// Records a worklog saved on a cached issue; nothing for an issue not cached.
StoreResult<void> add_recent_worklog(Database& db, std::string_view issue_id);
StoreResult<std::vector<RecentIssue>> recent_issues(Database& db, std::uint32_t limit);

}  // namespace quillo::cache
