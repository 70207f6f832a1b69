/*
 * Checks, saves, tests and forgets the Jira connection, switches the hold on queued writes and
 * tells who the signed-in user is. Addresses pass check_base_url before anything is stored or
 * requested with them. Forgetting stops the timer, gives the queue a bounded chance to drain and
 * only then deletes the configuration and the cache. The user lookup keeps its answer in the
 * settings, from which it is served again when Jira cannot be reached.
 */
#include "commands/connection_commands.h"

#include <fmt/format.h>

#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "cache/database.h"
#include "cache/pending_writes.h"
#include "cache/settings.h"
#include "cache/write_hold.h"
#include "commands/jira_access.h"
#include "commands/kept_drafts.h"
#include "commands/range_memo.h"
#include "commands/states.h"
#include "commands/window_commands.h"
#include "jira/account.h"
#include "jira/http.h"
#include "jira/jira.h"
#include "platform/core_events.h"
#include "sync/client_options.h"
#include "sync/connectivity.h"
#include "sync/events.h"
#include "sync/sync_pass.h"

namespace quillo::commands {

namespace {

std::string trimmed_base(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// The search goes on behind the inserted text, so a replacement is never matched again, even if it
// contained `from`.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

// Every write still in the queue: waiting, in flight or refused for good.
std::int64_t unsynced_count(cache::Database& db) {
  auto counts = cache::pending_write_counts(db);
  if (!counts) return 0;
  return counts->pending + counts->failed;
}

// One sync pass on a thread of its own, after the pass that may be running
// already (which may have stopped short of the queue's end), both waited for
// at most `limit` together; a pass still running afterwards finishes in the
// background.
void run_sync_pass_bounded(const platform::App& app, std::chrono::milliseconds limit) {
  // One deadline fixed up front covers both the running pass and the new one; the wait below uses
  // the same instant.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Shared with the thread, which may outlive this call; for the same reason the lambda captures
  // `app` by value.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  std::thread([app, done, deadline] {
    // An exception leaving the thread function would end the process, and the promise would not be
    // fulfilled.
    try {
      sync::sync_pass_after_running_one(app, deadline);
    } catch (...) {
      // A failed pass leaves the writes queued; the count below sees them.
    }
    done->set_value();
  }).detach();
  (void)finished.wait_until(deadline);
}

// Does nothing when the app has no such state registered.
void set_account_id(const platform::App& app, const std::string& id) {
  if (auto* held = app.try_state<jira::CurrentAccountId>()) {
    std::lock_guard lock(held->mutex);
    held->id = id;
  }
}

// The account id decides whether there is a cached user at all; a missing or unreadable name or
// avatar just leaves its field unset.
std::optional<CurrentUser> cached_current_user(cache::Database& db) {
  auto id = cache::get_setting(db, "account_id");
  if (!id || !*id) return std::nullopt;
  CurrentUser user;
  user.account_id = **id;
  if (auto name = cache::get_setting(db, "user_display_name"); name && *name) user.display_name = **name;
  if (auto avatar = cache::get_setting(db, "user_avatar"); avatar && *avatar) user.avatar_data_url = **avatar;
  return user;
}

// Tries the enlarged address first and falls back to the one Jira gave. Without a "48x48" entry
// there is no avatar, which the caller treats as normal.
std::optional<std::string> fetch_avatar(const jira::JiraClient& client, const jira::JiraUser& user) {
  auto it = user.avatar_urls.find("48x48");
  if (it == user.avatar_urls.end()) return std::nullopt;
  if (auto large = jira::jira_fetch_avatar(client, large_avatar_url(it->second))) return large;
  return jira::jira_fetch_avatar(client, it->second);
}

}  // namespace

CommandResult<void> check_base_url(const std::string& base_url) {
  const std::string url = trimmed_base(base_url);
  const auto origin = jira::detail::parse_origin(url);
  // User-info is refused with https and on loopback alike; a scheme other than https passes only
  // for a loopback host. An address that does not parse is refused too.
  const bool allowed = origin && !origin->has_userinfo &&
                       (origin->scheme == "https" || jira::detail::is_loopback_host(origin->host));
  if (allowed) return {};
  // When the parsed origin carries user-info, a placeholder takes the address's place, so the
  // password does not end up in the message.
  return std::unexpected(jira::to_string(jira::JiraError::make_config(fmt::format(
      "the Jira site address must start with https:// (plain http only to this computer) and hold no "
      "user name or password: {}",
      origin && origin->has_userinfo ? std::string("<address with user-info>") : url))));
}

ConfigView get_config() { return config_view(jira::load_jira_config()); }

CommandResult<void> save_config(const platform::App& app, const std::string& base_url,
                                const std::string& email, const std::string& api_token,
                                std::optional<double> hourly_rate, std::optional<std::string> currency) {
  if (auto checked = check_base_url(base_url); !checked) return checked;
  auto saved = jira::save_jira_config(base_url, email, api_token, hourly_rate, currency);
  if (!saved) return std::unexpected(jira::to_string(saved.error()));
  // Reached only after a successful save, so a refused or failed one neither shows the tray nor
  // announces a change.
  set_tray_available(app, true);
  (void)app.emit(platform::events::kConfigChanged, nullptr);
  return {};
}

bool has_config() { return jira::has_config(); }

CommandResult<void> test_connection(const platform::App& app, const std::string& base_url,
                                    const std::string& email, const std::string& api_token) {
  if (auto checked = check_base_url(base_url); !checked) return checked;
  // A throwaway configuration from the arguments: the test stores nothing and leaves the saved
  // configuration as it is.
  jira::JiraConfig config{base_url, email, api_token, std::nullopt, std::nullopt};
  auto client = jira::build_jira_client(config, sync::client_options(app));
  auto me = jira::jira_get_myself(client);
  if (!me) return std::unexpected(jira::to_string(me.error()));
  return {};
}

std::string unsynced_changes_text(std::int64_t count) {
  if (count == 1) return "1 change is not in Jira yet";
  return fmt::format("{} changes are not in Jira yet", count);
}

CommandResult<void> forget_config(const platform::App& app, bool discard_unsynced,
                                  std::chrono::milliseconds sync_wait) {
  auto& db = app.state<cache::Database>();
  // The stop's failure does not stop the forgetting; its draft is kept.
  (void)stop_timer_keeping_draft(app);
  // The timer is stopped before this count so that a write queued by the stop is included. With an
  // empty queue no pass is started and there is no wait.
  if (unsynced_count(db) > 0) run_sync_pass_bounded(app, sync_wait);
  // Counted again because the pass may have sent some: with three queued and two sent, the answer
  // is "1 change is not in Jira yet" and the configuration stays. With `discard_unsynced` the rest
  // goes with the cache.
  if (const std::int64_t waiting = unsynced_count(db); waiting > 0 && !discard_unsynced)
    return std::unexpected(unsynced_changes_text(waiting));

  set_tray_available(app, false);
  // The configuration goes first; if deleting it fails, the cache and its queued writes are still
  // there.
  if (auto deleted = jira::delete_jira_config(); !deleted)
    return std::unexpected(jira::to_string(deleted.error()));
  if (auto cleared = cache::clear_cache(db); !cleared)
    return std::unexpected(cache::to_string(cleared.error()));
  (void)cache::set_setting(db, "last_cached_count", "0");
  // What was derived from the forgotten connection goes with the cache: the
  // next sign-in's first range answer fetches instead of answering an old list.
  clear_range_memo(app);
  if (auto* status = app.try_state<SyncStatus>()) {
    std::lock_guard lock(status->mutex);
    status->is_syncing = false;
    status->last_synced_at.reset();
    status->cached_count = 0;
    status->error.reset();
  }
  (void)app.emit(platform::events::kConfigChanged, nullptr);
  return {};
}

CommandResult<void> hold_pending_writes(const platform::App& app, bool held) {
  auto& db = app.state<cache::Database>();
  // Stored before the event, so a window that reads the hold on hearing it finds the new value.
  // The sync pass also starts only after the release is stored.
  if (auto stored = cache::set_pending_writes_held(db, held); !stored)
    return std::unexpected(cache::to_string(stored.error()));
  sync::emit_pending_writes_changed(app);
  if (!held) sync::spawn_sync_pass(app);
  return {};
}

std::string large_avatar_url(std::string url) {
  replace_all(url, "/48", "/128");
  replace_all(url, "s=48", "s=128");
  return url;
}

CommandResult<CurrentUser> get_current_user(const platform::App& app) {
  auto& db = app.state<cache::Database>();
  auto client = jira_client_for(app);
  if (!client) return std::unexpected(client.error());
  // Offline with a cached user, no request is made. With none cached the request is tried anyway,
  // since there is nothing else to answer with.
  if (!sync::is_online(app)) {
    if (auto cached = cached_current_user(db)) {
      set_account_id(app, cached->account_id);
      return *cached;
    }
  }
  auto me = jira::jira_get_myself(*client);
  if (!me) {
    record_jira_failure(app, me.error());
    // Only a failure to reach Jira falls back to the cached user. Other errors are reported even
    // when one is cached, so a rejected sign-in is not hidden behind old data.
    if (jira::is_transport_failure(me.error())) {
      if (auto cached = cached_current_user(db)) {
        set_account_id(app, cached->account_id);
        return *cached;
      }
    }
    return std::unexpected(jira::to_string(me.error()));
  }
  sync::set_connectivity(app, true);
  set_account_id(app, me->account_id);
  (void)cache::set_setting(db, "account_id", me->account_id);
  (void)cache::set_setting(db, "user_display_name", me->display_name);
  CurrentUser user{me->account_id, me->display_name, fetch_avatar(*client, *me)};
  // A failed avatar fetch does not overwrite the stored picture, so a later answer from the cache
  // can still show the last one.
  if (user.avatar_data_url) (void)cache::set_setting(db, "user_avatar", *user.avatar_data_url);
  return user;
}

}  // namespace quillo::commands
