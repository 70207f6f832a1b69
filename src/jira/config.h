#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "jira/error.h"
#include "platform/env_folders.h"

namespace quillo::jira {

// The connection to one Jira site as stored in config.toml. Texts are kept as
// read: no trimming, no check of their form.
struct JiraConfig {
  std::string jira_base_url;
  std::string email;
  std::string api_token;  // never logged; JiraConfig has no printer on purpose
  std::optional<double> hourly_rate;
  std::optional<std::string> currency;

  bool operator==(const JiraConfig&) const = default;
};

// .config/hourlens/config.toml in the user's profile folder;
// "~/.config/hourlens/config.toml" relative to the working folder when there is
// none. Never fails.
std::filesystem::path config_file_path(const platform::EnvLookup& env = platform::process_env());

// Config errors carry "Cannot read {}: {}", the TOML reader's message (a missing
// key reads "missing field `{}`"), "Cannot create config dir: {}",
// "Cannot write config: {}" or "Cannot delete config: {}".
std::expected<JiraConfig, JiraError> load_jira_config();
std::expected<JiraConfig, JiraError> load_jira_config(const std::filesystem::path& path);

// The largest hourly rate a connection is saved with; beyond it the number is a
// slip of the keyboard, not a rate.
inline constexpr double MAX_HOURLY_RATE = 1e20;

// Replaces the file as a whole through a 0600 temporary file renamed over it;
// created folders are 0700. A rate that is negative, above MAX_HOURLY_RATE or
// not a number is refused ("invalid hourly rate: ...") and nothing is written.
std::expected<void, JiraError> save_jira_config(const std::string& base_url, const std::string& email,
                                                const std::string& api_token,
                                                std::optional<double> hourly_rate,
                                                std::optional<std::string> currency);
std::expected<void, JiraError> save_jira_config(const std::filesystem::path& path,
                                                const std::string& base_url, const std::string& email,
                                                const std::string& api_token,
                                                std::optional<double> hourly_rate,
                                                std::optional<std::string> currency);

// An absent file counts as success; the folders stay.
std::expected<void, JiraError> delete_jira_config();
std::expected<void, JiraError> delete_jira_config(const std::filesystem::path& path);

// True exactly when load_jira_config succeeds.
bool has_config();

// The text save_jira_config writes (exposed for tests of the format).
std::string config_file_text(const std::string& base_url, const std::string& email,
                             const std::string& api_token, std::optional<double> hourly_rate,
                             const std::optional<std::string>& currency);

}  // namespace quillo::jira
