#include "cache/worklogs.h"

#include <chrono>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "cache/internal.h"

namespace quillo::cache {
namespace detail {

StoreResult<WorklogRow> read_worklog_row(const Statement& s) {
  WorklogRow row;
  RowReader columns(s);
  columns.read(0, row.worklog_id)
      .read(1, row.client_id)
      .read(2, row.issue_id)
      .read(3, row.issue_key)
      .read(4, row.author_account_id)
      .read(5, row.started_at_ms)
      .read(6, row.duration_sec)
      .read(7, row.comment)
      .read(8, row.updated_at_ms)
      .read(9, row.sync_state);
  if (columns.error()) return std::unexpected(*columns.error());
  return row;
}

}  // namespace detail

namespace {

StoreResult<std::vector<WorklogRow>> read_rows(Statement& s) {
  std::vector<WorklogRow> rows;
  while (true) {
    auto row = s.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto worklog = detail::read_worklog_row(s);
    if (!worklog) return std::unexpected(worklog.error());
    rows.push_back(std::move(*worklog));
  }
  return rows;
}

StoreResult<std::vector<IssueRef>> read_refs(Statement& s) {
  std::vector<IssueRef> refs;
  while (true) {
    auto row = s.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto id = s.text(0);
    if (!id) return std::unexpected(id.error());
    auto key = s.text(1);
    if (!key) return std::unexpected(key.error());
    refs.emplace_back(std::move(*id), std::move(*key));
  }
  return refs;
}

StoreResult<std::vector<WorklogRow>> list_by_text(Database& db, const char* where, std::string_view value) {
  auto connection = db.lock();
  auto statement =
      connection->prepare(std::string("SELECT ") + detail::kWorklogColumns + " FROM worklogs WHERE " + where);
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(value);
  return read_rows(*statement);
}

}  // namespace

bool is_temporary_worklog_id(std::string_view worklog_id) { return worklog_id.starts_with("tmp_"); }

StoreResult<std::vector<WorklogRow>> worklogs_for_issue_id(Database& db, std::string_view issue_id) {
  return list_by_text(db, "issue_id = ?1 AND sync_state != 'pending_delete' ORDER BY started_at_ms DESC",
                      issue_id);
}

StoreResult<std::vector<WorklogRow>> worklogs_for_issue_key(Database& db, std::string_view issue_key) {
  return list_by_text(db, "issue_key = ?1 AND sync_state != 'pending_delete' ORDER BY started_at_ms DESC",
                      issue_key);
}

StoreResult<std::vector<WorklogRow>> worklogs_in_range(Database& db, std::int64_t start_ms,
                                                       std::int64_t end_ms) {
  std::vector<WorklogRow> rows;
  auto walked = visit_worklogs_in_range(db, start_ms, end_ms,
                                        [&rows](WorklogRow& row) { rows.push_back(std::move(row)); });
  if (!walked) return std::unexpected(walked.error());
  return rows;
}

namespace {

// Rows a page of a long read holds the lock for: about ten milliseconds.
constexpr std::int64_t kRangePage = 4000;
// Reads that saw the store change between their pages and began again, before
// the next one reads in one hold.
constexpr int kPagedAttempts = 3;
// The pause between two pages (a few hundred pages at the most).
constexpr auto kBetweenPages = std::chrono::microseconds(50);

// One page of the range, newest first with equal starts by rowid (the start
// index's own order), beginning after the row (`before_ms`, `before_rowid`).
StoreResult<bool> read_range_page(Connection& connection, std::int64_t start_ms, std::int64_t before_ms,
                                  std::int64_t before_rowid, std::int64_t limit,
                                  std::vector<WorklogRow>& rows, std::int64_t& last_rowid) {
  auto statement = connection.prepare(
      std::string("SELECT ") + detail::kWorklogColumns +
      ", rowid FROM worklogs WHERE started_at_ms >= ?1 AND started_at_ms <= ?2 AND (started_at_ms < ?2 OR "
      "rowid < ?3) AND sync_state != 'pending_delete' ORDER BY started_at_ms DESC, rowid DESC LIMIT ?4");
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(start_ms, before_ms, before_rowid, limit);
  std::int64_t read = 0;
  while (true) {
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto worklog = detail::read_worklog_row(*statement);
    if (!worklog) return std::unexpected(worklog.error());
    auto rowid = statement->int64(10);
    if (!rowid) return std::unexpected(rowid.error());
    last_rowid = *rowid;
    rows.push_back(std::move(*worklog));
    ++read;
  }
  return read == limit;
}

}  // namespace

// Read in pages, the lock given up between them, so that a long period never
// keeps other callers waiting for the whole read. A write between two pages
// (on this connection or another) starts the read again, so the rows are those
// of one moment as before; after a few such starts it reads in one hold.
StoreResult<void> visit_worklogs_in_range(Database& db, std::int64_t start_ms, std::int64_t end_ms,
                                          const std::function<void(WorklogRow&)>& take) {
  std::vector<WorklogRow> rows;
  for (int attempt = 0; attempt <= kPagedAttempts; ++attempt) {
    const bool in_one_hold = attempt == kPagedAttempts;
    rows.clear();
    std::optional<ChangeMark> first_mark;
    std::int64_t before_ms = end_ms;
    std::int64_t before_rowid = std::numeric_limits<std::int64_t>::max();
    bool more = true;
    bool changed = false;
    while (more && !changed) {
      // std::mutex hands itself to no one: taken again at once, it would stay with this read
      // while a caller woken by the release is still on its way. A short pause lets it in.
      if (first_mark) std::this_thread::sleep_for(kBetweenPages);
      auto connection = db.lock();
      const ChangeMark mark = connection->change_mark();
      if (first_mark && mark != *first_mark) {
        changed = true;
        break;
      }
      first_mark = mark;
      do {
        const std::size_t had = rows.size();
        auto page = read_range_page(*connection, start_ms, before_ms, before_rowid,
                                    in_one_hold ? std::numeric_limits<std::int64_t>::max() : kRangePage, rows,
                                    before_rowid);
        if (!page) {
          // The rows read before the failure are handed over, as a single read hands them.
          for (auto& row : rows) take(row);
          return std::unexpected(page.error());
        }
        more = *page;
        if (rows.size() > had) before_ms = rows.back().started_at_ms;
      } while (more && in_one_hold);
    }
    if (changed) continue;
    for (auto& row : rows) take(row);
    return {};
  }
  return {};
}

StoreResult<std::vector<IssueRef>> issues_with_worklogs_in_range(Database& db, std::int64_t start_ms,
                                                                 std::int64_t end_ms) {
  auto connection = db.lock();
  auto statement = connection->prepare(
      "SELECT DISTINCT issue_id, issue_key FROM worklogs WHERE started_at_ms >= ?1 AND "
      "started_at_ms <= ?2 AND sync_state != 'pending_delete'");
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(start_ms, end_ms);
  return read_refs(*statement);
}

StoreResult<std::vector<IssueRef>> issues_with_changed_worklogs_in_range(Database& db, std::int64_t start_ms,
                                                                         std::int64_t end_ms,
                                                                         std::int64_t since_ms) {
  auto connection = db.lock();
  auto statement = connection->prepare(
      "SELECT DISTINCT issue_id, issue_key FROM worklogs WHERE started_at_ms >= ?1 AND "
      "started_at_ms <= ?2 AND sync_state != 'pending_delete' AND (sync_state != 'synced' OR "
      "updated_at_ms >= ?3)");
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(start_ms, end_ms, since_ms);
  return read_refs(*statement);
}

StoreResult<void> replace_synced_worklogs(Database& db, std::string_view issue_id,
                                          const std::vector<FetchedWorklog>& worklogs) {
  // The fetched ids as one JSON array parameter, made before the lock is taken:
  // the deletion below compares against it in one statement, which no SQLite
  // limit on host parameters refuses however long the list is.
  nlohmann::json ids = nlohmann::json::array();
  for (const FetchedWorklog& entry : worklogs) ids.push_back(entry.worklog_id);
  const std::string id_list = ids.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

  auto connection = db.lock();
  // One transaction: a failure stores nothing, and the rows are written with one
  // journal commit instead of one per row, which keeps the lock hold short.
  auto transaction = Transaction::begin(*connection);
  if (!transaction) return std::unexpected(transaction.error());

  // One statement per entry, prepared once: a new worklog is inserted, a synced
  // row is overwritten in place, and a row with a local change is left as it
  // is (the update's WHERE), so the local change wins over the fetch.
  auto write = connection->prepare(
      "INSERT INTO worklogs (worklog_id, client_id, issue_id, issue_key, author_account_id, started_at_ms, "
      "duration_sec, comment, updated_at_ms, sync_state) VALUES (?1, NULL, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
      "'synced') ON CONFLICT (worklog_id) DO UPDATE SET client_id = NULL, issue_id = excluded.issue_id, "
      "issue_key = excluded.issue_key, author_account_id = excluded.author_account_id, started_at_ms = "
      "excluded.started_at_ms, duration_sec = excluded.duration_sec, comment = excluded.comment, "
      "updated_at_ms = excluded.updated_at_ms, sync_state = 'synced' WHERE worklogs.sync_state = 'synced'");
  if (!write) return std::unexpected(write.error());
  for (const FetchedWorklog& entry : worklogs) {
    write->reset();
    write->bind_all(entry.worklog_id, entry.issue_id, entry.issue_key, entry.author_account_id,
                    entry.started_at_ms, entry.duration_sec, entry.comment, connection->now_ms());
    if (auto done = write->run(); !done) return std::unexpected(done.error());
  }

  // The synced rows now hold Jira's comment.
  if (auto done =
          detail::execute(*connection,
                          "DELETE FROM worklog_comment_unknown WHERE worklog_id IN (SELECT worklog_id "
                          "FROM worklogs WHERE sync_state = 'synced' AND worklog_id IN (SELECT value "
                          "FROM json_each(?1)))",
                          id_list);
      !done)
    return done;

  // Synced rows of the issue that the fetch lacks are gone in Jira.
  const std::int64_t cutoff = connection->now_ms() - 60000;
  if (auto done =
          detail::execute(*connection,
                          "DELETE FROM worklogs WHERE issue_id = ?1 AND sync_state = 'synced' AND "
                          "updated_at_ms < ?2 AND worklog_id NOT IN (SELECT value FROM json_each(?3))",
                          issue_id, cutoff, id_list);
      !done)
    return done;
  return transaction->commit();
}

StoreResult<std::optional<SyncState>> get_worklog_sync_state(Connection& connection,
                                                             std::string_view worklog_id) {
  auto statement = connection.prepare("SELECT sync_state FROM worklogs WHERE worklog_id = ?1");
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(worklog_id);
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<SyncState>{};
  auto value = statement->sync_state(0);
  if (!value) return std::unexpected(value.error());
  return std::optional<SyncState>(*value);
}

StoreResult<std::optional<std::int64_t>> get_worklog_started_at(Database& db, std::string_view worklog_id) {
  auto connection = db.lock();
  auto statement = connection->prepare("SELECT started_at_ms FROM worklogs WHERE worklog_id = ?1");
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(worklog_id);
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::int64_t>{};
  auto value = statement->int64(0);
  if (!value) return std::unexpected(value.error());
  return std::optional<std::int64_t>(*value);
}

StoreResult<std::optional<WorklogRow>> get_worklog_row(Database& db, std::string_view worklog_id) {
  auto rows = list_by_text(db, "worklog_id = ?1", worklog_id);
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return std::optional<WorklogRow>{};
  return std::optional<WorklogRow>(std::move(rows->front()));
}

StoreResult<void> detail::delete_worklog_row(Connection& connection, std::string_view worklog_id) {
  return execute(connection, "DELETE FROM worklogs WHERE worklog_id=?1", worklog_id);
}

StoreResult<void> detail::mark_worklog_synced(Connection& connection, std::string_view worklog_id,
                                              std::int64_t now) {
  return execute(connection, "UPDATE worklogs SET sync_state=?1, updated_at_ms=?2 WHERE worklog_id=?3",
                 SyncState::synced, now, worklog_id);
}

StoreResult<void> delete_worklog_row(Database& db, std::string_view worklog_id) {
  auto connection = db.lock();
  return detail::delete_worklog_row(*connection, worklog_id);
}

StoreResult<void> mark_worklog_synced(Database& db, std::string_view worklog_id) {
  const std::int64_t now = db.clock().now_ms();
  auto connection = db.lock();
  return detail::mark_worklog_synced(*connection, worklog_id, now);
}

StoreResult<bool> is_range_covered(Database& db, std::string_view start_date, std::string_view end_date) {
  auto connection = db.lock();
  auto statement =
      connection->prepare("SELECT COUNT(*) FROM worklog_ranges WHERE start_date = ?1 AND end_date = ?2");
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(start_date, end_date);
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  auto count = statement->int64(0);
  if (!count) return std::unexpected(count.error());
  return *count > 0;
}

StoreResult<void> mark_range_covered(Database& db, std::string_view start_date, std::string_view end_date) {
  const std::int64_t now = db.clock().now_ms();
  auto connection = db.lock();
  auto statement = connection->prepare(
      "INSERT OR REPLACE INTO worklog_ranges (start_date, end_date, covered_at_ms) VALUES (?1, ?2, "
      "?3)");
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(start_date, end_date, now);
  auto done = statement->run();
  if (!done) return std::unexpected(done.error());
  return {};
}

}  // namespace quillo::cache
