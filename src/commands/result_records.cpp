/*
 * Builds the JSON answers of commands from plain records. The order of the assignments is the
 * order of the keys in the text, because ordered_json keeps insertion order. An absent optional
 * becomes null, except in the settings view, where it leaves its key out.
 */
#include "commands/result_records.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace quillo::commands {

namespace {

// Tests whether a value is present, not what it is: a stored 0 or an empty text is written as
// such. Both branches name the JSON type because the conditional operator needs a common one.
template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json to_json(const SyncStatusRecord& record) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["isSyncing"] = record.is_syncing;
  out["lastSyncedAt"] = or_null(record.last_synced_at);
  out["cachedCount"] = record.cached_count;
  out["error"] = or_null(record.error);
  return out;
}

nlohmann::ordered_json to_json(const CurrentUser& user) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["accountId"] = user.account_id;
  out["displayName"] = user.display_name;
  out["avatarDataUrl"] = or_null(user.avatar_data_url);
  return out;
}

nlohmann::ordered_json to_json(const BrowserContext& context) {
  // Created as an array up front, so a context without other issues gives [] and not null.
  nlohmann::ordered_json others = nlohmann::ordered_json::array();
  for (const auto& issue : context.others) others.push_back(cache::to_json(issue));
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["active"] = context.active ? cache::to_json(*context.active) : nlohmann::ordered_json(nullptr);
  out["others"] = std::move(others);
  return out;
}

nlohmann::ordered_json to_json(const RefreshProgress& progress) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["synced"] = progress.synced;
  out["done"] = progress.done;
  out["error"] = or_null(progress.error);
  return out;
}

nlohmann::ordered_json to_json(const ConfigView& view) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["baseUrl"] = view.base_url;
  out["email"] = view.email;
  out["apiToken"] = view.api_token;
  // A rate that is not finite still writes its key, which keeps it distinct from having no rate at
  // all.
  if (view.hourly_rate) {
    // JSON has no infinity or NaN.
    out["hourlyRate"] = std::isfinite(*view.hourly_rate) ? nlohmann::ordered_json(*view.hourly_rate)
                                                         : nlohmann::ordered_json(nullptr);
  }
  if (view.currency) out["currency"] = *view.currency;
  return out;
}

ConfigView config_view(const std::expected<jira::JiraConfig, jira::JiraError>& loaded) {
  // The error itself is dropped here, so the answer does not tell why the load failed.
  if (!loaded) return ConfigView{};
  return ConfigView{.base_url = loaded->jira_base_url,
                    .email = loaded->email,
                    .api_token = loaded->api_token,
                    .hourly_rate = loaded->hourly_rate,
                    .currency = loaded->currency};
}

}  // namespace quillo::commands
