/*
 * Finds the issues on which the current user logged work in a span of days and answers them with
 * epic and initiative. Online, it pages through a Jira search, fetches missing parents round by
 * round into a map, then resolves each found issue against that map and stores the rows in the
 * issue cache. When the app is offline, or the search fails with an offline error, the answer
 * comes from the local store. The outcome of a search also updates the app's connectivity state.
 */
#include "commands/worklog_search.h"

#include <fmt/format.h>

#include <set>

#include "cache/priority.h"
#include "cache/worklogs.h"
#include "commands/issue_records.h"
#include "commands/jira_access.h"
#include "commands/range_issues.h"
#include "platform/diagnostics.h"
#include "sync/sync.h"

namespace quillo::commands {

namespace {

// Compares without regard to ASCII case, so "Epic" and "EPIC" match while "Epics" fails on its
// length. The length check also keeps the indexing below in bounds.
bool is_epic_type(const std::optional<std::string>& name) {
  if (!name || name->size() != 4) return false;
  static constexpr std::string_view kEpic = "epic";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = (*name)[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kEpic[i]) return false;
  }
  return true;
}

std::optional<std::string> parent_key_of(const jira::JqlIssue& issue) {
  if (!issue.fields.parent) return std::nullopt;
  return issue.fields.parent->key;
}

std::optional<std::string> issue_type_of(const jira::JqlIssue& issue) {
  if (!issue.fields.issuetype) return std::nullopt;
  return issue.fields.issuetype->name;
}

// Walks the parent chain through the map. A hierarchy changed in Jira between
// two rounds could form a cycle; the walk then stops after visiting every entry
// once.
template <class Visit>
void walk_ancestors(const jira::JqlIssue& issue, const IssueMap& issues, Visit visit) {
  // The walk starts at the parent, so the issue itself is not visited unless a cycle leads back to
  // it.
  std::optional<std::string> key = parent_key_of(issue);
  std::set<std::string, std::less<>> seen;
  while (key) {
    auto it = issues.find(*key);
    // Ends at the first key the map does not hold, or at a key met before. With A under B and B
    // under A, a walk from A visits B, then A, and stops when B comes up again.
    if (it == issues.end() || !seen.insert(*key).second) return;
    if (!visit(it->second)) return;
    key = parent_key_of(it->second);
  }
}

// The set must not be empty, or the query would read "issuekey in ()"; the ancestor loop checks
// this before each call.
std::string in_list_jql(const std::set<std::string, std::less<>>& keys) {
  std::string jql = "issuekey in (";
  bool first = true;
  for (const auto& key : keys) {
    if (!first) jql += ",";
    first = false;
    jql += jira::jql_quote(key);
  }
  jql += ")";
  return jql;
}

}  // namespace

nlohmann::ordered_json to_json(const WorklogIssuesResult& result) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& issue : result.issues) list.push_back(cache::to_json(issue));
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["issues"] = std::move(list);
  out["fromCache"] = result.from_cache;
  out["offlineUncached"] = result.offline_uncached;
  return out;
}

// Both bounds are inclusive, so passing the same day twice searches that single day.
std::string worklog_search_jql(std::string_view first_day, std::string_view last_day) {
  return fmt::format(
      "worklogAuthor = currentUser() AND worklogDate >= {} AND worklogDate <= {} ORDER BY updated DESC",
      jira::jql_quote(first_day), jira::jql_quote(last_day));
}

// Tries three sources in order: the nearest epic among the ancestors in the map, the parent
// details embedded in the issue, then the epic link field. The embedded parent still gives an epic
// when the ancestor request failed and the map lacks it.
std::optional<EpicRef> resolve_epic(const jira::JqlIssue& issue, const IssueMap& issues) {
  std::optional<EpicRef> found;
  walk_ancestors(issue, issues, [&](const jira::JqlIssue& ancestor) {
    if (is_epic_type(issue_type_of(ancestor))) {
      found = EpicRef{ancestor.key, ancestor.fields.summary};
      return false;
    }
    return true;
  });
  if (found) return found;
  if (const auto& parent = issue.fields.parent;
      parent && parent->fields.issuetype && is_epic_type(parent->fields.issuetype->name))
    return EpicRef{parent->key, parent->fields.summary};
  if (auto linked = issue.fields.epic_key()) {
    const std::string& epic_key = *linked;
    auto it = issues.find(epic_key);
    // The ancestor rounds follow parent keys only, so a linked epic has a summary here only if it
    // got into the map as a found issue or as an ancestor.
    return EpicRef{epic_key, it == issues.end() ? std::nullopt : std::optional(it->second.fields.summary)};
  }
  return std::nullopt;
}

namespace {

// The cache row and the answered record of one found issue.
std::pair<cache::IssueCacheRow, cache::IssueRecord> describe_issue(const jira::JqlIssue& issue,
                                                                   const IssueMap& issues) {
  const jira::JqlIssue* initiative = nullptr;
  walk_ancestors(issue, issues, [&](const jira::JqlIssue& ancestor) {
    // Overwritten at every step, so the last ancestor reached wins, whatever its type. For a story
    // under an epic without a parent, the epic itself is reported as the initiative.
    initiative = &ancestor;
    return true;
  });
  const std::optional<EpicRef> epic = resolve_epic(issue, issues);
  const auto& fields = issue.fields;

  // The cached columns are those of any fetched issue; only the epic follows
  // the whole ancestor chain here.
  cache::IssueCacheRow row = issue_cache_row_from_jql(issue);
  // Set even when no epic was found, so that the row and the record below carry the same epic.
  row.epic_key = epic ? std::optional(epic->first) : std::nullopt;
  row.epic_summary = epic ? epic->second : std::nullopt;

  cache::IssueRecord record;
  record.issue_key = issue.key;
  record.issue_id = issue.id;
  record.summary = fields.summary;
  record.status_category = row.status_category;
  if (initiative) {
    record.initiative_key = initiative->key;
    record.initiative_summary = initiative->fields.summary;
  }
  record.issue_type = row.issue_type;
  record.time_spent = fields.timespent;
  record.aggregate_time_spent = fields.aggregatetimespent;
  record.time_original_estimate = fields.timeoriginalestimate;
  record.time_estimate = fields.timeestimate;
  record.epic_key = row.epic_key;
  record.epic_summary = row.epic_summary;
  return {std::move(row), std::move(record)};
}

}  // namespace

// Fails only if a page of the main search fails, and then nothing has been written to the cache.
// Trouble in the later ancestor rounds just leaves some epics or initiatives unresolved.
std::expected<std::vector<cache::IssueRecord>, jira::JiraError> search_worklog_issues(
    const jira::JiraClient& client, cache::Database& db, std::string_view first_day,
    std::string_view last_day) {
  const std::string jql = worklog_search_jql(first_day, last_day);

  std::vector<jira::JqlIssue> found;
  std::optional<std::string> token;
  // The cap ends the loop even if Jira still hands out a next-page token; the issues gathered by
  // then are used.
  for (int page = 0; page < kMaxWorklogSearchPages; ++page) {
    auto answer = jira::jira_search_jql_page(client, jql, token);
    if (!answer) return std::unexpected(answer.error());
    for (auto& issue : answer->issues) found.push_back(std::move(issue));
    if (!answer->next_page_token) break;
    token = answer->next_page_token;
  }

  IssueMap issues;
  std::vector<const jira::JqlIssue*> unique;
  for (const auto& issue : found) {
    // The first copy of a repeated key wins. Pointers into the map stay valid while ancestors are
    // added, because std::map does not move its nodes.
    auto [it, inserted] = issues.try_emplace(issue.key, issue);
    if (inserted) unique.push_back(&it->second);
  }

  std::set<std::string, std::less<>> missing;
  for (const auto* issue : unique)
    if (auto parent = parent_key_of(*issue); parent && !issues.contains(*parent)) missing.insert(*parent);

  // Each round climbs one level: the parents of what was just fetched become the next request. A
  // key Jira does not return adds nothing to the next set, so it cannot keep the loop going by
  // itself.
  for (int round = 0; !missing.empty() && round < kMaxAncestorRounds; ++round) {
    auto fetched =
        jira::jira_search_jql(client, in_list_jql(missing), static_cast<std::uint32_t>(missing.size()));
    if (!fetched) {
      platform::diag_line(
          fmt::format("ancestor fetch failed at depth {}: {}", round, jira::to_string(fetched.error())));
      // Ancestors from earlier rounds stay in the map and are still used.
      break;
    }
    std::set<std::string, std::less<>> next;
    for (auto& ancestor : *fetched) {
      if (auto parent = parent_key_of(ancestor); parent && !issues.contains(*parent)) next.insert(*parent);
      // The key is copied first because the issue moved into the map must keep its own key as
      // well.
      std::string key = ancestor.key;
      issues.insert_or_assign(std::move(key), std::move(ancestor));
    }
    missing = std::move(next);
  }

  std::vector<cache::IssueRecord> records;
  std::vector<cache::IssueCacheRow> rows;
  records.reserve(unique.size());
  rows.reserve(unique.size());
  // The found issues are answered as found, even if an ancestor round replaced
  // their map entry with a later copy.
  std::set<std::string, std::less<>> answered;
  // Goes over the found list rather than the map, which is sorted by key and would lose Jira's
  // order.
  for (const auto& issue : found) {
    if (!answered.insert(issue.key).second) continue;
    auto [row, record] = describe_issue(issue, issues);
    rows.push_back(std::move(row));
    records.push_back(std::move(record));
  }
  // One transaction for the whole list: a month of issues would otherwise cost
  // one journal commit per issue. A failed write changes no answer.
  (void)cache::upsert_issues(db, rows);
  return records;
}

WorklogIssuesResult worklog_issues_from_cache(cache::Database& db, std::string_view start_date,
                                              std::string_view end_date) {
  const auto [from, to] = jira::date_range_to_ms(start_date, end_date);
  WorklogIssuesResult result;
  // A failed read leaves the list empty instead of reporting an error.
  if (auto pairs = cache::issues_with_worklogs_in_range(db, from, to))
    result.issues = cached_issues_or_stubs(db, *pairs);
  auto range_covered = cache::is_range_covered(db, start_date, end_date);
  result.from_cache = true;
  // An empty list counts as uncached only if the range was not recorded as covered, so a loaded
  // range without worklogs is a valid empty answer. A failed coverage lookup counts as not
  // covered.
  result.offline_uncached = result.issues.empty() && !(range_covered && *range_covered);
  return result;
}

CommandResult<WorklogIssuesResult> get_worklog_issues(const platform::App& app, std::string start_date,
                                                      std::string end_date) {
  // Comes before the online check, so without a client the command fails even where the cache
  // could have answered.
  auto client = jira_client_for(app);
  if (!client) return std::unexpected(client.error());
  auto& db = app.state<cache::Database>();
  if (!sync::is_online(app)) return worklog_issues_from_cache(db, start_date, end_date);
  auto found = search_worklog_issues(*client, db, start_date, end_date);
  if (found) {
    sync::set_connectivity(app, true);
    (void)cache::mark_range_covered(db, start_date, end_date);
    // Has to run before the list is moved into the answer.
    merge_local_range_issues(db, start_date, end_date, *found);
    return WorklogIssuesResult{.issues = std::move(*found), .from_cache = false, .offline_uncached = false};
  }
  const jira::JiraError& error = found.error();
  if (jira::is_offline_error(error)) {
    sync::set_connectivity(app, false);
    return worklog_issues_from_cache(db, start_date, end_date);
  }
  // An API error marks the app online but is still returned to the caller. Errors that are neither
  // offline nor API errors leave the connectivity as it was.
  if (is_api_error(error)) sync::set_connectivity(app, true);
  return std::unexpected(jira::to_string(error));
}

}  // namespace quillo::commands
