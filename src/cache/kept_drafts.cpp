/*
 * Stores drafts as rows of one table and later hands them all over at once. keep_draft inserts a
 * row and answers it with the id SQLite gave it; take_kept_drafts reads the rows in id order and
 * deletes them before answering. Both hold the connection's lock throughout, and the table must
 * exist before either runs.
 */
#include "cache/kept_drafts.h"

#include "cache/internal.h"

namespace quillo::cache {

// AUTOINCREMENT keeps SQLite from reusing ids once a take has emptied the table; a plain primary
// key would start again at 1.
StoreResult<void> create_kept_drafts_table(Connection& connection) {
  return connection.execute(
      "CREATE TABLE IF NOT EXISTS kept_drafts ("
      " id INTEGER PRIMARY KEY AUTOINCREMENT,"
      " started_at_ms INTEGER NOT NULL,"
      " duration_sec INTEGER NOT NULL,"
      " comment TEXT,"
      " kept_at_ms INTEGER NOT NULL);");
}

StoreResult<KeptDraft> keep_draft(Database& db, std::int64_t started_at_ms, std::int64_t duration_sec,
                                  const std::optional<std::string>& comment) {
  auto connection = db.lock();
  auto statement = connection->prepare(
      "INSERT INTO kept_drafts (started_at_ms, duration_sec, comment, kept_at_ms) VALUES (?1, ?2, ?3, ?4) "
      "RETURNING id");
  if (!statement) return std::unexpected(statement.error());
  statement->bind(1, started_at_ms).bind(2, duration_sec).bind(3, comment).bind(4, connection->now_ms());
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  auto id = statement->int64(0);
  if (!id) return std::unexpected(id.error());
  // The single step leaves the RETURNING statement open; resetting it ends the insert.
  statement->reset();
  return KeptDraft{*id, started_at_ms, duration_sec, comment};
}

StoreResult<std::vector<KeptDraft>> take_kept_drafts(Database& db) {
  auto connection = db.lock();
  auto transaction = Transaction::begin(*connection);
  if (!transaction) return std::unexpected(transaction.error());
  auto select =
      connection->prepare("SELECT id, started_at_ms, duration_sec, comment FROM kept_drafts ORDER BY id");
  if (!select) return std::unexpected(select.error());
  std::vector<KeptDraft> drafts;
  while (true) {
    auto row = select->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    KeptDraft draft;
    detail::RowReader reader(*select);
    reader.read(0, draft.id).read(1, draft.started_at_ms).read(2, draft.duration_sec).read(3, draft.comment);
    if (reader.error()) return std::unexpected(*reader.error());
    drafts.push_back(std::move(draft));
  }
  // Nothing was read, so there is no last id to delete by and nothing to commit.
  if (drafts.empty()) return drafts;
  // The connection's lock is held for the whole transaction, so the rows up to
  // the last one read are exactly the rows answered.
  auto remove = connection->prepare("DELETE FROM kept_drafts WHERE id <= ?1");
  if (!remove) return std::unexpected(remove.error());
  // ORDER BY id puts the highest id last: after reading 3, 4 and 7, this deletes up to 7.
  remove->bind(1, drafts.back().id);
  if (auto done = remove->run(); !done) return std::unexpected(done.error());
  // The drafts are answered only once their deletion is committed; a failure answers the error
  // instead.
  if (auto done = transaction->commit(); !done) return std::unexpected(done.error());
  return drafts;
}

}  // namespace quillo::cache
