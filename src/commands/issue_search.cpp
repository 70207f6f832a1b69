/*
 * Looks up issues in Jira and in the local cache and returns both as the same kind of record.
 * Typed text passes through normalize_search_query before search_jql puts it between quotes. The
 * open-issue list and the search ask Jira through reachable_client and can still answer from the
 * cache without it; a search also adds cached matches to Jira's hits. The account id held in the
 * application state helps select the user's cached issues and is read and written here under its
 * mutex.
 */
#include "commands/issue_search.h"

#include <fmt/format.h>

#include <mutex>
#include <unordered_set>

#include "cache/database.h"
#include "commands/issue_records.h"
#include "commands/jira_access.h"
#include "commands/unicode_text.h"
#include "jira/account.h"
#include "jira/jira.h"
#include "platform/diagnostics.h"
#include "sync/connectivity.h"

namespace quillo::commands {

namespace {

constexpr const char* kOpenIssuesJql =
    "assignee = currentUser() AND statusCategory != Done ORDER BY updated DESC";
constexpr std::uint32_t kOpenIssuesMax = 7;
constexpr std::uint32_t kSearchMax = 50;
constexpr std::size_t kAnswerMax = 150;

// A dropped character leaves no space behind, so a"b~c becomes abc. The hyphen has to stay, or no
// query could be recognised as an issue key.
bool is_kept(char32_t cp) {
  return is_unicode_alnum(cp) || is_unicode_space(cp) || cp == '-' || cp == '.' || cp == '_';
}

void log_line(const std::string& line) { platform::diag_line(line); }

// Returns a copy made under the lock, so callers keep no reference into the shared state. An
// unregistered state and an id not learned yet give the same empty answer.
std::optional<std::string> held_account_id(const platform::App& app) {
  auto* held = app.try_state<jira::CurrentAccountId>();
  if (held == nullptr) return std::nullopt;
  std::lock_guard lock(held->mutex);
  return held->id;
}

// A client when Jira is worth asking now: none without a configuration or while
// Jira is marked unreachable.
std::optional<jira::JiraClient> reachable_client(const platform::App& app) {
  if (!sync::is_online(app)) return std::nullopt;
  auto client = jira_client_for(app);
  if (!client) return std::nullopt;
  return std::move(*client);
}

// Other kinds of failure leave the connectivity mark as it is, and this helper never raises it.
void note_failure(const platform::App& app, const jira::JiraError& error) {
  if (jira::is_transport_failure(error)) sync::set_connectivity(app, false);
}

}  // namespace

std::string normalize_search_query(std::string_view text) {
  std::string kept;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t length = 1;
    const char32_t cp = decode_utf8(text, pos, length);
    if (is_kept(cp)) kept += text.substr(pos, length);
    pos += length;
  }
  // Trimmed after the filtering, because a dropped character can expose white space: the input "
  // abc " typed with its quotes is first reduced to abc with a space on each side, then to abc.
  return std::string(trim_unicode_space(kept));
}

bool looks_like_issue_key(std::string_view cleaned) {
  const std::size_t dash = cleaned.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == cleaned.size()) return false;
  for (std::size_t i = 0; i < dash; ++i) {
    const char c = cleaned[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) return false;
  }
  // A second hyphen fails here too: AB-12 counts as a key, AB-1-2 does not.
  for (std::size_t i = dash + 1; i < cleaned.size(); ++i) {
    if (cleaned[i] < '0' || cleaned[i] > '9') return false;
  }
  return true;
}

// Expects the output of normalize_search_query, since the text goes between the quotes without
// escaping. For AB-12 the condition is (key = "AB-12" OR summary ~ "AB-12*"); for login page it is
// only summary ~ "login page*".
std::string search_jql(std::string_view cleaned) {
  if (looks_like_issue_key(cleaned))
    return fmt::format("(key = \"{0}\" OR summary ~ \"{0}*\") ORDER BY updated DESC", cleaned);
  return fmt::format("summary ~ \"{}*\" ORDER BY updated DESC", cleaned);
}

CommandResult<std::vector<cache::IssueRecord>> get_my_open_issues(const platform::App& app) {
  if (auto client = reachable_client(app)) {
    auto found = jira::jira_search_jql(*client, kOpenIssuesJql, kOpenIssuesMax);
    // An empty list from Jira is an answer as well and does not lead on to the cache.
    if (found) return jql_issues_to_records(*found);
    note_failure(app, found.error());
    log_line("[whisper] Jira assigned-issues fetch failed, falling back to cache: " +
             jira::to_string(found.error()));
  }
  // The cache query takes the configured e-mail besides the account id, so the fallback ends in an
  // error when the configuration cannot be loaded.
  auto config = jira::load_jira_config();
  if (!config) return std::unexpected(jira::to_string(config.error()));
  auto rows = cache::my_open_issues(app.state<cache::Database>(), held_account_id(app), config->email);
  if (!rows) return std::unexpected(cache::to_string(rows.error()));
  return cached_issues_to_records(*rows);
}

// Reports no errors to the caller: a failed Jira search leaves the cached matches, a failed cache
// search leaves Jira's hits, and if both fail the list is empty.
std::vector<cache::IssueRecord> search_jira_issues(const platform::App& app, const std::string& query) {
  const std::string cleaned = normalize_search_query(query);
  if (cleaned.empty()) return {};
  std::vector<cache::IssueRecord> result;
  if (auto client = reachable_client(app)) {
    auto found = jira::jira_search_jql(*client, search_jql(cleaned), kSearchMax);
    if (found) {
      result = jql_issues_to_records(*found);
    } else {
      note_failure(app, found.error());
      log_line("[whisper] Jira search failed, falling back to cache: " + jira::to_string(found.error()));
    }
  }
  auto cached = cache::search_cached_issues(app.state<cache::Database>(), query);
  if (cached) {
    // Jira's hits stay in front and win over a cached row with the same key. With 50 hits and 120
    // cached rows of which 10 repeat a hit, the list grows to 160 and the cut below drops the last
    // 10 cached rows.
    std::unordered_set<std::string> jira_keys;
    for (const auto& record : result) jira_keys.insert(record.issue_key);
    for (const auto& row : *cached) {
      if (jira_keys.contains(row.issue_key)) continue;
      result.push_back(cache::issue_record_from_cached(row));
    }
  }
  if (result.size() > kAnswerMax) result.resize(kAnswerMax);
  return result;
}

CommandResult<std::vector<cache::IssueRecord>> get_suggested_issues(const platform::App& app) {
  auto config = jira::load_jira_config();
  if (!config) return std::unexpected(jira::to_string(config.error()));
  std::optional<std::string> account_id = held_account_id(app);
  if (!account_id) {
    auto client = jira_client_for(app);
    if (!client) return std::unexpected(client.error());
    auto me = jira::jira_get_myself(*client);
    // A failed request is not an error here: the id stays empty and the cache is queried with the
    // e-mail alone.
    if (me) {
      account_id = me->account_id;
      if (auto* held = app.try_state<jira::CurrentAccountId>()) {
        // The lock is taken only after the request has returned, so other readers of the id do not
        // wait for the network.
        std::lock_guard lock(held->mutex);
        held->id = me->account_id;
      }
    }
  }
  auto rows = cache::my_open_issues(app.state<cache::Database>(), account_id, config->email);
  if (!rows) return std::unexpected(cache::to_string(rows.error()));
  return cached_issues_to_records(*rows);
}

// An error means that no client could be built; an empty optional means that the id could not be
// found out now. A cached row with an empty id counts as a miss and goes on to Jira. The client is
// built before the connectivity check, so a configuration problem is reported even while Jira is
// marked unreachable.
CommandResult<std::optional<std::string>> resolve_issue_id_by_key(const platform::App& app,
                                                                  const std::string& issue_key) {
  auto cached = cache::get_issue_by_key(app.state<cache::Database>(), issue_key);
  if (cached && *cached && !(*cached)->issue_id.empty())
    return std::optional<std::string>((*cached)->issue_id);
  auto client = jira_client_for(app);
  if (!client) return std::unexpected(client.error());
  if (!sync::is_online(app)) return std::optional<std::string>{};
  auto issue = jira::jira_get_issue(*client, issue_key);
  if (!issue) {
    note_failure(app, issue.error());
    log_line("[resolve_issue_id_by_key] Jira fetch failed: " + jira::to_string(issue.error()));
    return std::optional<std::string>{};
  }
  return std::optional<std::string>(issue->id);
}

}  // namespace quillo::commands
