#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cache/issues.h"
#include "jira/config.h"
#include "jira/error.h"

namespace quillo::commands {

// The fixed JSON answers of the issue, settings and sync-status commands, each
// one compact object with its keys in a fixed order.

// {"isSyncing","lastSyncedAt","cachedCount","error"}: the issue-cache refresh status.
struct SyncStatusRecord {
  bool is_syncing = false;
  std::optional<std::int64_t> last_synced_at;
  std::uint32_t cached_count = 0;
  std::optional<std::string> error;
  bool operator==(const SyncStatusRecord&) const = default;
};
nlohmann::ordered_json to_json(const SyncStatusRecord& record);

// {"accountId","displayName","avatarDataUrl"}.
struct CurrentUser {
  std::string account_id;
  std::string display_name;
  std::optional<std::string> avatar_data_url;
  bool operator==(const CurrentUser&) const = default;
};
nlohmann::ordered_json to_json(const CurrentUser& user);

// {"active","others"}: the issues of the tickets the browser extension reported.
struct BrowserContext {
  std::optional<cache::IssueRecord> active;
  std::vector<cache::IssueRecord> others;
  bool operator==(const BrowserContext&) const = default;
};
nlohmann::ordered_json to_json(const BrowserContext& context);

// {"synced","done","error"}: one progress message of a cache refresh.
struct RefreshProgress {
  std::uint32_t synced = 0;
  bool done = false;
  std::optional<std::string> error;
  bool operator==(const RefreshProgress&) const = default;
};
nlohmann::ordered_json to_json(const RefreshProgress& progress);

// {"baseUrl","email","apiToken"[,"hourlyRate"][,"currency"]}: the connection
// settings as the settings screen shows them.
struct ConfigView {
  std::string base_url;
  std::string email;
  std::string api_token;
  std::optional<double> hourly_rate;    // left out when none; null when not finite
  std::optional<std::string> currency;  // left out when none
  bool operator==(const ConfigView&) const = default;
};
nlohmann::ordered_json to_json(const ConfigView& view);

// The view of a loaded configuration; a failed load gives empty texts and
// neither rate nor currency.
ConfigView config_view(const std::expected<jira::JiraConfig, jira::JiraError>& loaded);

}  // namespace quillo::commands
