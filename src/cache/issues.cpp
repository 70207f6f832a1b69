#include "cache/issues.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "cache/internal.h"

namespace quillo::cache {
namespace {

using nlohmann::json;

constexpr const char* kIssueColumns =
    "SELECT issue_key, issue_id, summary, updated_at, status_category, issue_type, time_spent, "
    "aggregate_time_spent, time_original_estimate, time_estimate, epic_key, epic_summary ";

std::int64_t now_seconds(const Database& db) { return detail::whole_seconds(db.clock().now_ms()); }

StoreResult<CachedIssue> read_issue(const Statement& s) {
  CachedIssue issue;
  detail::RowReader row(s);
  row.read(0, issue.issue_key)
      .read(1, issue.issue_id)
      .read(2, issue.summary)
      .read(3, issue.updated_at)
      .read(4, issue.status_category)
      .read(5, issue.issue_type)
      .read(6, issue.time_spent)
      .read(7, issue.aggregate_time_spent)
      .read(8, issue.time_original_estimate)
      .read(9, issue.time_estimate)
      .read(10, issue.epic_key)
      .read(11, issue.epic_summary);
  if (row.error()) return std::unexpected(*row.error());
  return issue;
}

StoreResult<std::vector<CachedIssue>> read_issues(Statement& s) {
  std::vector<CachedIssue> issues;
  while (true) {
    auto row = s.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto issue = read_issue(s);
    if (!issue) return std::unexpected(issue.error());
    issues.push_back(std::move(*issue));
  }
  return issues;
}

StoreResult<std::optional<CachedIssue>> first_issue(Database& db, const char* where, std::string_view value) {
  auto connection = db.lock();
  auto statement = connection->prepare(std::string(kIssueColumns) + where);
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(value);
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<CachedIssue>{};
  auto issue = read_issue(*statement);
  if (!issue) return std::unexpected(issue.error());
  return std::optional<CachedIssue>(std::move(*issue));
}

// Readers of the JSON form: absent and null give none.
std::expected<std::string, std::string> required_string(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::unexpected(std::string("missing field `") + key + "`");
  if (!it->is_string()) return std::unexpected(std::string("field `") + key + "` is not a string");
  return it->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> optional_string(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return std::unexpected(std::string("field `") + key + "` is not a string");
  return std::optional<std::string>(it->get<std::string>());
}

std::expected<std::optional<std::int64_t>, std::string> optional_integer(const json& object,
                                                                         const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::int64_t>{};
  if (it->is_number_integer() && !it->is_number_unsigned()) {
    return std::optional<std::int64_t>(it->get<std::int64_t>());
  }
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::optional<std::int64_t>(static_cast<std::int64_t>(value));
    }
    return std::unexpected(std::string("field `") + key + "` is out of range");
  }
  return std::unexpected(std::string("field `") + key + "` is not an integer");
}

}  // namespace

std::expected<IssueCacheRow, std::string> issue_cache_row_from_json(const json& value) {
  if (!value.is_object()) return std::unexpected(std::string("issue is not an object"));
  IssueCacheRow row;
  std::optional<std::string> error;
  auto req = [&](const char* key, std::string& out) {
    if (error) return;
    auto got = required_string(value, key);
    if (!got)
      error = got.error();
    else
      out = std::move(*got);
  };
  auto text = [&](const char* key, std::optional<std::string>& out) {
    if (error) return;
    auto got = optional_string(value, key);
    if (!got)
      error = got.error();
    else
      out = std::move(*got);
  };
  auto integer = [&](const char* key, std::optional<std::int64_t>& out) {
    if (error) return;
    auto got = optional_integer(value, key);
    if (!got)
      error = got.error();
    else
      out = *got;
  };
  req("issueKey", row.issue_key);
  req("issueId", row.issue_id);
  req("summary", row.summary);
  text("statusCategory", row.status_category);
  integer("priorityOrder", row.priority_order);
  text("assigneeEmail", row.assignee_email);
  text("assigneeAccountId", row.assignee_account_id);
  text("parentKey", row.parent_key);
  text("parentSummary", row.parent_summary);
  text("issueType", row.issue_type);
  integer("timeSpent", row.time_spent);
  integer("aggregateTimeSpent", row.aggregate_time_spent);
  integer("timeOriginalEstimate", row.time_original_estimate);
  integer("timeEstimate", row.time_estimate);
  text("epicKey", row.epic_key);
  text("epicSummary", row.epic_summary);
  if (error) return std::unexpected(*error);
  return row;
}

std::expected<std::vector<IssueCacheRow>, std::string> issue_cache_rows_from_json(const json& value) {
  if (!value.is_array()) return std::unexpected(std::string("issues is not an array"));
  std::vector<IssueCacheRow> rows;
  rows.reserve(value.size());
  for (const auto& element : value) {
    auto row = issue_cache_row_from_json(element);
    if (!row) return std::unexpected(row.error());
    rows.push_back(std::move(*row));
  }
  return rows;
}

nlohmann::ordered_json to_json(const IssueRecord& record) {
  nlohmann::ordered_json out;
  out["issueKey"] = record.issue_key;
  out["issueId"] = record.issue_id;
  out["summary"] = record.summary;
  auto put = [&out](const char* key, const auto& value) {
    if (value) out[key] = *value;
  };
  put("statusCategory", record.status_category);
  put("initiativeKey", record.initiative_key);
  put("initiativeSummary", record.initiative_summary);
  put("issueType", record.issue_type);
  put("timeSpent", record.time_spent);
  put("aggregateTimeSpent", record.aggregate_time_spent);
  put("timeOriginalEstimate", record.time_original_estimate);
  put("timeEstimate", record.time_estimate);
  put("epicKey", record.epic_key);
  put("epicSummary", record.epic_summary);
  return out;
}

IssueRecord issue_record_from_cached(const CachedIssue& issue) {
  IssueRecord record;
  record.issue_key = issue.issue_key;
  record.issue_id = issue.issue_id;
  record.summary = issue.summary;
  record.status_category = issue.status_category;
  record.issue_type = issue.issue_type;
  record.time_spent = issue.time_spent;
  record.aggregate_time_spent = issue.aggregate_time_spent;
  record.time_original_estimate = issue.time_original_estimate;
  record.time_estimate = issue.time_estimate;
  record.epic_key = issue.epic_key;
  record.epic_summary = issue.epic_summary;
  return record;
}

namespace {

constexpr const char* kUpsertIssue =
    "INSERT OR REPLACE INTO issues (issue_key, issue_id, summary, updated_at, status_category, "
    "priority_order, assignee_email, assignee_account_id, parent_key, parent_summary, issue_type, "
    "time_spent, aggregate_time_spent, time_original_estimate, time_estimate, epic_key, "
    "epic_summary) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, "
    "?17)";

StoreResult<void> write_issue(Statement& statement, const IssueCacheRow& issue, std::int64_t now) {
  statement.reset();
  statement.bind_all(issue.issue_key, issue.issue_id, issue.summary, now, issue.status_category,
                     issue.priority_order, issue.assignee_email, issue.assignee_account_id, issue.parent_key,
                     issue.parent_summary, issue.issue_type, issue.time_spent, issue.aggregate_time_spent,
                     issue.time_original_estimate, issue.time_estimate, issue.epic_key, issue.epic_summary);
  auto done = statement.run();
  if (!done) return std::unexpected(done.error());
  return {};
}

}  // namespace

StoreResult<void> upsert_issue(Database& db, const IssueCacheRow& issue) {
  const std::int64_t now = now_seconds(db);
  auto connection = db.lock();
  auto statement = connection->prepare(kUpsertIssue);
  if (!statement) return std::unexpected(statement.error());
  return write_issue(*statement, issue, now);
}

StoreResult<void> upsert_issues(Database& db, const std::vector<IssueCacheRow>& issues) {
  const std::int64_t now = now_seconds(db);
  auto connection = db.lock();
  auto transaction = Transaction::begin(*connection);
  if (!transaction) return std::unexpected(transaction.error());
  auto statement = connection->prepare(kUpsertIssue);
  if (!statement) return std::unexpected(statement.error());
  for (const IssueCacheRow& issue : issues) {
    if (auto done = write_issue(*statement, issue, now); !done) return done;
  }
  return transaction->commit();
}

StoreResult<void> detail::insert_issue_stub(Connection& connection, std::string_view issue_key,
                                            std::string_view issue_id, std::int64_t now_s) {
  return execute(
      connection,
      "INSERT OR IGNORE INTO issues (issue_key, issue_id, summary, updated_at) VALUES (?1, ?2, '', ?3)",
      issue_key, issue_id, now_s);
}

StoreResult<void> ensure_issue_stub(Database& db, std::string_view issue_key, std::string_view issue_id) {
  const std::int64_t now = now_seconds(db);
  auto connection = db.lock();
  return detail::insert_issue_stub(*connection, issue_key, issue_id, now);
}

StoreResult<std::optional<CachedIssue>> get_issue_by_key(Database& db, std::string_view issue_key) {
  return first_issue(db, "FROM issues WHERE issue_key = ?1", issue_key);
}

StoreResult<std::optional<CachedIssue>> get_issue_by_id(Database& db, std::string_view issue_id) {
  return first_issue(db, "FROM issues WHERE issue_id = ?1", issue_id);
}

StoreResult<std::vector<CachedIssue>> get_issues_by_keys(Database& db, const std::vector<std::string>& keys) {
  if (keys.empty()) return std::vector<CachedIssue>{};
  // The keys travel as one JSON array parameter: no statement text is built
  // from them, and no list is too long for SQLite's limit on parameters.
  const std::string list = json(keys).dump(-1, ' ', false, json::error_handler_t::replace);
  auto connection = db.lock();
  auto statement = connection->prepare(std::string(kIssueColumns) +
                                       "FROM issues WHERE issue_key IN (SELECT value FROM json_each(?1))");
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(list);
  return read_issues(*statement);
}

StoreResult<std::vector<CachedIssue>> search_cached_issues(Database& db, std::string_view query) {
  std::string pattern;
  pattern.reserve(query.size() + 2);
  pattern.append("%").append(query).append("%");
  auto connection = db.lock();
  auto statement = connection->prepare(
      std::string(kIssueColumns) +
      "FROM issues WHERE issue_key LIKE ?1 OR summary LIKE ?2 ORDER BY updated_at DESC LIMIT 100");
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(pattern, pattern);
  return read_issues(*statement);
}

StoreResult<std::vector<CachedIssue>> my_open_issues(Database& db,
                                                     const std::optional<std::string>& account_id,
                                                     std::string_view email) {
  auto connection = db.lock();
  auto statement = connection->prepare(
      std::string(kIssueColumns) +
      "FROM issues WHERE ((?1 IS NOT NULL AND assignee_account_id = ?1) "
      "OR (assignee_account_id IS NULL AND assignee_email = ?2)) "
      "AND (status_category IS NULL OR status_category != 'done') "
      "ORDER BY CASE status_category WHEN 'indeterminate' THEN 0 WHEN 'new' THEN 1 ELSE 2 END ASC, "
      "COALESCE(priority_order, 99) ASC, updated_at DESC LIMIT 7");
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(account_id, email);
  return read_issues(*statement);
}

StoreResult<std::uint32_t> count_issues(Database& db) {
  auto connection = db.lock();
  auto statement = connection->prepare("SELECT COUNT(*) FROM issues");
  if (!statement) return std::unexpected(statement.error());
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  auto count = statement->int64(0);
  if (!count) return std::unexpected(count.error());
  if (*count < 0 || *count > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(StoreError{StoreErrorKind::sqlite, 0, "issue count out of range"});
  }
  return static_cast<std::uint32_t>(*count);
}

StoreResult<void> update_issue_summary(Database& db, std::string_view issue_key, std::string_view summary) {
  const std::int64_t now = now_seconds(db);
  auto connection = db.lock();
  auto statement =
      connection->prepare("UPDATE issues SET summary = ?1, updated_at = ?2 WHERE issue_key = ?3");
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(summary, now, issue_key);
  auto done = statement->run();
  if (!done) return std::unexpected(done.error());
  return {};
}

StoreResult<void> update_issue_summaries(Database& db,
                                         const std::vector<std::pair<std::string, std::string>>& summaries) {
  const std::int64_t now = now_seconds(db);
  auto connection = db.lock();
  auto transaction = Transaction::begin(*connection);
  if (!transaction) return std::unexpected(transaction.error());
  auto statement =
      connection->prepare("UPDATE issues SET summary = ?1, updated_at = ?2 WHERE issue_key = ?3");
  if (!statement) return std::unexpected(statement.error());
  for (const auto& [key, summary] : summaries) {
    statement->bind_all(summary, now, key);
    if (auto done = statement->run(); !done) return std::unexpected(done.error());
    statement->reset();
  }
  return transaction->commit();
}

}  // namespace quillo::cache
