/*
 * Converts Jira search results and cached rows into the issue records the commands answer with,
 * and into rows for the cache. issue_cache_row_from_jql is the one place that reads Jira's fields;
 * the record for an answer and the row for the store both come from it. The record_over functions
 * lay a caller's key, id and summary over what the cache knows.
 */
#include "commands/issue_records.h"

#include <optional>
#include <string>
#include <utility>

#include "cache/priority.h"

namespace quillo::commands {

namespace {

// The word epic in any ASCII letter case, and nothing else.
bool is_epic_type(const std::string& name) {
  constexpr std::string_view kEpic = "epic";
  // Equal length is checked first, which keeps the index into kEpic in range: "EPIC" passes,
  // "Epics" fails here.
  if (name.size() != kEpic.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kEpic[i]) return false;
  }
  return true;
}

struct Epic {
  std::optional<std::string> key;
  std::optional<std::string> summary;
};

// A parent of type epic gives both key and summary. Otherwise only the issue's own epic key is
// used, and the summary stays empty because that field brings none.
Epic epic_of(const jira::JqlIssue& issue) {
  const auto& parent = issue.fields.parent;
  if (parent && parent->fields.issuetype && is_epic_type(parent->fields.issuetype->name))
    return {parent->key, parent->fields.summary};
  return {issue.fields.epic_key(), std::nullopt};
}

}  // namespace

// Goes through the cache row so that a fresh record and a cached one derive their fields, the epic
// above all, by the same rules. Priority, assignee and parent are in the row but are not carried
// over.
cache::IssueRecord issue_record_from_jql(const jira::JqlIssue& issue) {
  cache::IssueCacheRow row = issue_cache_row_from_jql(issue);
  cache::IssueRecord record;
  record.issue_key = std::move(row.issue_key);
  record.issue_id = std::move(row.issue_id);
  record.summary = std::move(row.summary);
  record.status_category = std::move(row.status_category);
  record.issue_type = std::move(row.issue_type);
  record.time_spent = row.time_spent;
  record.aggregate_time_spent = row.aggregate_time_spent;
  record.time_original_estimate = row.time_original_estimate;
  record.time_estimate = row.time_estimate;
  record.epic_key = std::move(row.epic_key);
  record.epic_summary = std::move(row.epic_summary);
  return record;
}

std::vector<cache::IssueRecord> jql_issues_to_records(const std::vector<jira::JqlIssue>& issues) {
  std::vector<cache::IssueRecord> out;
  out.reserve(issues.size());
  for (const auto& issue : issues) out.push_back(issue_record_from_jql(issue));
  return out;
}

std::vector<cache::IssueRecord> cached_issues_to_records(const std::vector<cache::CachedIssue>& rows) {
  std::vector<cache::IssueRecord> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(cache::issue_record_from_cached(row));
  return out;
}

cache::IssueCacheRow issue_cache_row_from_jql(const jira::JqlIssue& issue) {
  const auto& fields = issue.fields;
  cache::IssueCacheRow row;
  row.issue_key = issue.key;
  row.issue_id = issue.id;
  row.summary = fields.summary;
  // Jira may leave out status, priority, assignee, parent and type; the row then keeps its default
  // for them.
  if (fields.status) row.status_category = fields.status->status_category.key;
  if (fields.priority) row.priority_order = cache::priority_order(fields.priority->name);
  if (fields.assignee) {
    row.assignee_email = fields.assignee->email_address;
    row.assignee_account_id = fields.assignee->account_id;
  }
  // The parent is stored whatever its type, so an issue directly under an epic has that epic both
  // as its parent and as its epic.
  if (fields.parent) {
    row.parent_key = fields.parent->key;
    row.parent_summary = fields.parent->fields.summary;
  }
  if (fields.issuetype) row.issue_type = fields.issuetype->name;
  row.time_spent = fields.timespent;
  row.aggregate_time_spent = fields.aggregatetimespent;
  row.time_original_estimate = fields.timeoriginalestimate;
  row.time_estimate = fields.timeestimate;
  Epic epic = epic_of(issue);
  row.epic_key = std::move(epic.key);
  row.epic_summary = std::move(epic.summary);
  return row;
}

// The caller's three values win over the cached ones, even when they are empty. With a null
// `cached` the remaining fields keep their defaults.
cache::IssueRecord record_over(const cache::CachedIssue* cached, std::string issue_key, std::string issue_id,
                               std::string summary) {
  cache::IssueRecord record;
  if (cached != nullptr) record = cache::issue_record_from_cached(*cached);
  record.issue_key = std::move(issue_key);
  record.issue_id = std::move(issue_id);
  record.summary = std::move(summary);
  return record;
}

cache::IssueRecord record_over_cached(cache::Database& db, const std::string& issue_key,
                                      const std::string& issue_id, const std::string& summary) {
  auto cached = cache::get_issue_by_key(db, issue_key);
  // A failed read counts like a missing row, so the caller still gets a record. The pointer leads
  // into the local `cached`, which lives until the record is built.
  return record_over(cached && *cached ? &**cached : nullptr, issue_key, issue_id, summary);
}

cache::StoreResult<void> cache_jira_issue(cache::Database& db, const jira::JqlIssue& issue) {
  return cache::upsert_issue(db, issue_cache_row_from_jql(issue));
}

}  // namespace quillo::commands
