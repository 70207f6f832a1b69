#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "commands/result.h"
#include "commands/result_records.h"
#include "platform/app.h"

namespace quillo::commands {

// "Config error: ..." for a base URL the Jira client would refuse (not https,
// plain http to a host other than loopback, user-info), so nothing is written
// or sent for it. The URL itself is named, never the token.
CommandResult<void> check_base_url(const std::string& base_url);

ConfigView get_config();
CommandResult<void> save_config(const platform::App& app, const std::string& base_url,
                                const std::string& email, const std::string& api_token,
                                std::optional<double> hourly_rate, std::optional<std::string> currency);
bool has_config();
CommandResult<void> test_connection(const platform::App& app, const std::string& base_url,
                                    const std::string& email, const std::string& api_token);

// "{n} changes are not in Jira yet", "1 change is not in Jira yet" for one.
std::string unsynced_changes_text(std::int64_t count);

// Stops the timer with save (a draft is kept), runs a sync pass (after the one
// already running, if any) and waits for both up to `sync_wait`. While writes still wait and
// `discard_unsynced` is not set it answers unsynced_changes_text and changes nothing else; otherwise it hides
// the tray, deletes the configuration, empties the cache, resets the refresh status and emits
// "config-changed".
CommandResult<void> forget_config(const platform::App& app, bool discard_unsynced,
                                  std::chrono::milliseconds sync_wait = std::chrono::seconds(15));

// Holds the queue of pending writes for the account that owns it (nothing is
// sent, nothing dropped, also after a restart) or releases it, which starts a
// sync pass. Either way "pending-writes-changed" tells the windows. Emptying the
// cache (forget_config) releases it as well.
CommandResult<void> hold_pending_writes(const platform::App& app, bool held);

// The large avatar URL: every "/48" becomes "/128", then every "s=48" "s=128".
std::string large_avatar_url(std::string url);

CommandResult<CurrentUser> get_current_user(const platform::App& app);

}  // namespace quillo::commands
