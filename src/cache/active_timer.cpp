/*
 * Keeps the running timer as one row under id 1, and a growing log of saved worklogs from which
 * the list of recent issues is drawn. Loading, saving and clearing all address that one row, so
 * there is never a second timer to choose from. Each function takes the store's lock for its own
 * statement and passes a store error back to the caller. The log is only added to here; rows of
 * the same issue are merged when the list is read.
 */
#include "cache/active_timer.h"

#include "cache/issues.h"

namespace quillo::cache {

StoreResult<std::optional<ActiveTimerRow>> load_active_timer(Database& db) {
  auto connection = db.lock();
  auto statement =
      connection->prepare("SELECT issue_key, issue_id, started_at, comment FROM active_timer WHERE id = 1");
  if (!statement) return std::unexpected(statement.error());
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  // No row means that no timer is stored, which is a success with an empty value and not an error.
  if (!*row) return std::optional<ActiveTimerRow>{};
  ActiveTimerRow timer;
  auto key = statement->optional_text(0);
  if (!key) return std::unexpected(key.error());
  auto id = statement->optional_text(1);
  if (!id) return std::unexpected(id.error());
  auto started = statement->int64(2);
  if (!started) return std::unexpected(started.error());
  auto comment = statement->optional_text(3);
  if (!comment) return std::unexpected(comment.error());
  timer.issue_key = std::move(*key);
  timer.issue_id = std::move(*id);
  timer.started_at_ms = *started;
  timer.comment = std::move(*comment);
  return std::optional<ActiveTimerRow>(std::move(timer));
}

StoreResult<void> save_active_timer(Database& db, const std::optional<std::string>& issue_key,
                                    const std::optional<std::string>& issue_id, std::int64_t started_at_ms,
                                    const std::optional<std::string>& comment) {
  auto connection = db.lock();
  auto statement = connection->prepare(
      "INSERT OR REPLACE INTO active_timer (id, issue_key, issue_id, started_at, comment) VALUES "
      "(1, ?1, ?2, ?3, ?4)");
  if (!statement) return std::unexpected(statement.error());
  // The result of binding needs no check here: the statement keeps the first bind error, and run
  // returns it before anything is executed.
  statement->bind_all(issue_key, issue_id, started_at_ms, comment);
  auto done = statement->run();
  if (!done) return std::unexpected(done.error());
  return {};
}

StoreResult<void> clear_active_timer(Database& db) {
  auto connection = db.lock();
  // Deleting when no row exists also succeeds, so clearing twice does no harm.
  return connection->execute("DELETE FROM active_timer WHERE id = 1");
}

StoreResult<void> add_recent_worklog(Database& db, std::string_view issue_id) {
  // The lookup takes the database and not an open connection, so it comes before this function's
  // own lock. The key, id and summary written below are those read here.
  auto issue = get_issue_by_id(db, issue_id);
  if (!issue) return std::unexpected(issue.error());
  if (!*issue) return {};
  const std::int64_t now = db.clock().now_ms();
  auto connection = db.lock();
  auto statement = connection->prepare(
      "INSERT INTO recent_worklogs (issue_key, issue_id, summary, logged_at) VALUES (?1, ?2, ?3, "
      "?4)");
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all((*issue)->issue_key, (*issue)->issue_id, (*issue)->summary, now);
  auto done = statement->run();
  if (!done) return std::unexpected(done.error());
  return {};
}

StoreResult<std::vector<RecentIssue>> recent_issues(Database& db, std::uint32_t limit) {
  auto connection = db.lock();
  // With a lone MAX, SQLite takes the other columns from the row that holds the maximum: rows of
  // one key logged at 100 with summary A and at 200 with summary B give B and 200. The limit
  // applies after grouping, so it counts issues and not log rows.
  auto statement = connection->prepare(
      "SELECT issue_key, issue_id, summary, MAX(logged_at) AS t FROM recent_worklogs GROUP BY "
      "issue_key ORDER BY t DESC LIMIT ?1");
  if (!statement) return std::unexpected(statement.error());
  // Widening to 64 bits keeps a large limit positive; SQLite would read a negative one as no
  // limit.
  statement->bind_all(static_cast<std::int64_t>(limit));
  std::vector<RecentIssue> issues;
  while (true) {
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    RecentIssue issue;
    auto key = statement->text(0);
    if (!key) return std::unexpected(key.error());
    auto id = statement->text(1);
    if (!id) return std::unexpected(id.error());
    auto summary = statement->text(2);
    if (!summary) return std::unexpected(summary.error());
    auto t = statement->int64(3);
    if (!t) return std::unexpected(t.error());
    issues.push_back(RecentIssue{std::move(*key), std::move(*id), std::move(*summary), *t});
  }
  return issues;
}

}  // namespace quillo::cache
