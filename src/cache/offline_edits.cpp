#include "cache/offline_edits.h"

#include "cache/internal.h"
#include "cache/settings.h"
#include "cache/worklogs.h"

namespace quillo::cache {
namespace {

using detail::run;

// Folding rewrites writes that were not taken by the sync engine: queued ones,
// and failed ones, which the user's edit sends again.
constexpr const char* kFoldable = "status IN ('queued','failed')";
// A create or move that was tried may have reached Jira with its answer lost; its
// retry looks for the worklog by the values it carries, so those must not change.
// Only a never-tried one, or one Jira refused (it made nothing), takes an edit.
constexpr const char* kCarrierFoldable = "(status = 'failed' OR (status = 'queued' AND attempts = 0))";
// An edit's comment: none given leaves the comment as it is, an empty one
// clears it, any other sets it. The row keeps a cleared comment as NULL and
// knows it then; a write keeps the empty text, which clears Jira's (an update)
// or sends none (a create).
std::string row_comment_from(int param) {
  const std::string p = "?" + std::to_string(param);
  return "comment=CASE WHEN " + p + " IS NULL THEN comment ELSE NULLIF(" + p + ", '') END";
}
// A comment given makes the row's known.
StoreResult<void> comment_now_known(Connection& connection, std::string_view worklog_id,
                                    const std::optional<std::string>& comment) {
  if (!comment) return {};
  return detail::execute(connection, "DELETE FROM worklog_comment_unknown WHERE worklog_id = ?1", worklog_id);
}
std::string write_comment_from(int param) {
  return "comment=COALESCE(?" + std::to_string(param) + ", comment)";
}
constexpr const char* kRevive =
    "next_attempt_ms = CASE WHEN status = 'failed' THEN NULL ELSE next_attempt_ms END, "
    "status = 'queued'";

std::string sql(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto part : parts) out += part;
  return out;
}

StoreError not_found(std::string_view worklog_id, std::string_view why) {
  return StoreError{StoreErrorKind::not_found, 0,
                    std::string("worklog ").append(worklog_id).append(" ").append(why)};
}

// Runs the body inside one deferred transaction; any failure rolls it back. An
// edit of a worklog Jira may have is counted while the lock is held, so that a
// sync pass holding a claimed write looks for what the edit queued behind it.
enum class Counted { no, yes };
template <class T, class Body>
StoreResult<T> in_transaction(Database& db, Body&& body, Counted counted = Counted::no) {
  auto connection = db.lock();
  auto transaction = Transaction::begin(*connection);
  if (!transaction) return std::unexpected(transaction.error());
  auto result = body(*connection);
  if (!result) return result;
  if (auto done = transaction->commit(); !done) return std::unexpected(done.error());
  if (counted == Counted::yes) db.count_edit();
  return result;
}

template <class T, class Body>
StoreResult<T> in_edit_transaction(Database& db, Body&& body) {
  return in_transaction<T>(db, std::forward<Body>(body), Counted::yes);
}

// The id an edit applies to. The front end may still hold the temporary id of a
// worklog that has since been given Jira's id; the row remembers it as client id.
StoreResult<std::string> resolve_worklog_id(Connection& connection, std::string_view worklog_id) {
  if (!is_temporary_worklog_id(worklog_id)) return std::string(worklog_id);
  auto state = get_worklog_sync_state(connection, worklog_id);
  if (!state) return std::unexpected(state.error());
  if (*state) return std::string(worklog_id);
  auto statement = connection.prepare("SELECT worklog_id FROM worklogs WHERE client_id = ?1 LIMIT 1");
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(worklog_id);
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  // A temporary id that no row carries would never be known to Jira: a write
  // for it could wait for ever.
  if (!*row) return std::unexpected(not_found(worklog_id, "is not known"));
  return statement->text(0);
}

// The issue a local row lives on. A write queued behind an unreconciled create
// or move names the row's issue: after a move it is not the one the caller saw first.
StoreResult<std::string> row_issue_id(Connection& connection, std::string_view worklog_id,
                                      std::string_view fallback) {
  auto statement = connection.prepare("SELECT issue_id FROM worklogs WHERE worklog_id = ?1");
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(worklog_id);
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::string(fallback);
  return statement->text(0);
}

StoreResult<std::string> op_key(Connection& connection, std::string_view worklog_id, WriteOp op) {
  auto n = next_seq(connection, kOpSeqKey);
  if (!n) return std::unexpected(n.error());
  return std::string(worklog_id) + ":" + std::string(to_text(op)) + ":" + std::to_string(*n);
}

StoreResult<std::string> next_temporary_id(Connection& connection) {
  auto n = next_seq(connection, kTempSeqKey);
  if (!n) return std::unexpected(n.error());
  return "tmp_" + std::to_string(*n);
}

std::optional<std::string> none_if_empty(const std::optional<std::string>& comment) {
  if (comment && comment->empty()) return std::nullopt;
  return comment;
}

// The comment a move write carries: the one given (empty: none), else the
// row's as the store knows it (empty text when it has none), else none at all,
// which the send of the move reads from Jira.
StoreResult<std::optional<std::string>> moved_comment(Connection& connection, std::string_view worklog_id,
                                                      const std::optional<std::string>& given) {
  if (given) return given;
  auto statement = connection.prepare(
      "SELECT comment, EXISTS (SELECT 1 FROM worklog_comment_unknown u WHERE u.worklog_id = w.worklog_id) "
      "FROM worklogs w WHERE w.worklog_id = ?1");
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(worklog_id);
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::string>{};
  auto unknown = statement->int64(1);
  if (!unknown) return std::unexpected(unknown.error());
  if (*unknown != 0) return std::optional<std::string>{};
  auto text = statement->optional_text(0);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(text->value_or(std::string()));
}

StoreResult<void> insert_pending_create_row(Connection& connection, std::string_view id,
                                            std::string_view issue_id, std::string_view issue_key,
                                            std::string_view author, std::int64_t started_at_ms,
                                            std::int64_t duration_sec,
                                            const std::optional<std::string>& comment, std::int64_t now) {
  return detail::execute(connection,
                         "INSERT INTO worklogs (worklog_id, client_id, issue_id, issue_key, "
                         "author_account_id, started_at_ms, duration_sec, comment, updated_at_ms, "
                         "sync_state) VALUES (?1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'pending_create')",
                         id, issue_id, issue_key, author, started_at_ms, duration_sec, comment, now);
}

// The update write for a worklog: folded into a waiting one, else queued anew.
StoreResult<void> queue_update(Connection& connection, std::string_view issue_id, std::string_view worklog_id,
                               std::int64_t started_at_ms, std::int64_t duration_sec,
                               const std::optional<std::string>& comment, std::int64_t now) {
  auto folded = run(
      connection,
      sql({"UPDATE pending_writes SET started_at_ms=?1, duration_sec=?2, ", write_comment_from(3),
           ", updated_at_ms=?4, ", kRevive, " WHERE local_worklog_id=?5 AND op='update' AND ", kFoldable}),
      started_at_ms, duration_sec, comment, now, worklog_id);
  if (!folded) return std::unexpected(folded.error());
  if (*folded > 0) return {};
  auto key = op_key(connection, worklog_id, WriteOp::update);
  if (!key) return std::unexpected(key.error());
  return detail::execute(connection,
                         "INSERT INTO pending_writes (op, idempotency_key, issue_id, worklog_id, "
                         "local_worklog_id, started_at_ms, duration_sec, comment, status, "
                         "created_at_ms, updated_at_ms) VALUES ('update', ?1, ?2, ?3, ?3, ?4, ?5, ?6, "
                         "'queued', ?7, ?7)",
                         *key, issue_id, worklog_id, started_at_ms, duration_sec, comment, now);
}

// The delete write for a worklog Jira has (or will have): a waiting update is
// dropped, a waiting delete is kept (and sent again when it had failed).
StoreResult<void> queue_delete(Connection& connection, std::string_view issue_id, std::string_view worklog_id,
                               std::int64_t now) {
  auto dropped =
      run(connection,
          sql({"DELETE FROM pending_writes WHERE local_worklog_id=?1 AND op='update' AND ", kFoldable}),
          worklog_id);
  if (!dropped) return std::unexpected(dropped.error());
  auto waiting = run(connection,
                     sql({"UPDATE pending_writes SET updated_at_ms=?1, ", kRevive,
                          " WHERE local_worklog_id=?2 AND op='delete' AND ", kFoldable}),
                     now, worklog_id);
  if (!waiting) return std::unexpected(waiting.error());
  if (*waiting > 0) return {};
  auto key = op_key(connection, worklog_id, WriteOp::remove);
  if (!key) return std::unexpected(key.error());
  return detail::execute(connection,
                         "INSERT INTO pending_writes (op, idempotency_key, issue_id, worklog_id, "
                         "local_worklog_id, status, created_at_ms, updated_at_ms) VALUES ('delete', "
                         "?1, ?2, ?3, ?3, 'queued', ?4, ?4)",
                         *key, issue_id, worklog_id, now);
}

StoreResult<void> hide_row(Connection& connection, std::string_view worklog_id, std::int64_t now) {
  return detail::execute(connection,
                         "UPDATE worklogs SET sync_state='pending_delete', updated_at_ms=?1 WHERE "
                         "worklog_id=?2",
                         now, worklog_id);
}

// The waiting (not yet taken) create or move write that carries a worklog made
// here: its op, and for a move the worklog it moves away from.
struct CarryingWrite {
  ReadOp op{WriteOp::create};
  std::optional<std::string> source_worklog_id;
  std::optional<std::string> source_issue_id;
};

StoreResult<std::optional<CarryingWrite>> waiting_carrier(Connection& connection, std::string_view local_id) {
  auto statement = connection.prepare(
      sql({"SELECT op, worklog_id, issue_id FROM pending_writes WHERE local_worklog_id=?1 AND op IN "
           "('create','move') AND ",
           kCarrierFoldable, " ORDER BY id ASC LIMIT 1"}));
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(local_id);
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<CarryingWrite>{};
  CarryingWrite carrier;
  auto op = statement->write_op(0);
  if (!op) return std::unexpected(op.error());
  carrier.op = std::move(*op);
  auto source = statement->optional_text(1);
  if (!source) return std::unexpected(source.error());
  carrier.source_worklog_id = std::move(*source);
  auto source_issue = statement->optional_text(2);
  if (!source_issue) return std::unexpected(source_issue.error());
  carrier.source_issue_id = std::move(*source_issue);
  return std::optional<CarryingWrite>(std::move(carrier));
}

}  // namespace

StoreResult<void> detail::queue_delete_write(Connection& connection, std::string_view issue_id,
                                             std::string_view worklog_id, std::int64_t now) {
  return queue_delete(connection, issue_id, worklog_id, now);
}

namespace {

// The worklog row and its create write; runs inside the caller's transaction.
StoreResult<std::string> insert_created_worklog(Connection& c, std::string_view author_account_id,
                                                std::string_view issue_id, std::string_view issue_key,
                                                std::int64_t started_at_ms, std::int64_t duration_sec,
                                                const std::optional<std::string>& comment, std::int64_t now) {
  auto id = next_temporary_id(c);
  if (!id) return id;
  if (auto done = insert_pending_create_row(c, *id, issue_id, issue_key, author_account_id, started_at_ms,
                                            duration_sec, comment, now);
      !done) {
    return std::unexpected(done.error());
  }
  auto queued = run(c,
                    "INSERT INTO pending_writes (op, idempotency_key, issue_id, issue_key, "
                    "local_worklog_id, started_at_ms, duration_sec, comment, status, "
                    "created_at_ms, updated_at_ms) VALUES ('create', ?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                    "'queued', ?8, ?8)",
                    *id + ":create:0", issue_id, issue_key, *id, started_at_ms, duration_sec, comment, now);
  if (!queued) return std::unexpected(queued.error());
  return id;
}

StoreResult<void> delete_timer_row(Connection& c) {
  return c.execute("DELETE FROM active_timer WHERE id = 1");
}

// The key a new worklog on the issue carries: the cached issue's, else its id.
StoreResult<std::string> cached_issue_key(Connection& c, std::string_view issue_id) {
  auto statement = c.prepare("SELECT issue_key FROM issues WHERE issue_id = ?1 LIMIT 1");
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(issue_id);
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::string(issue_id);
  return statement->text(0);
}

}  // namespace

StoreResult<std::string> create_worklog_offline(Database& db, std::string_view author_account_id,
                                                std::string_view issue_id, std::string_view issue_key,
                                                std::int64_t started_at_ms, std::int64_t duration_sec,
                                                const std::optional<std::string>& comment) {
  const std::int64_t now = db.clock().now_ms();
  return in_transaction<std::string>(db, [&](Connection& c) -> StoreResult<std::string> {
    auto id = insert_created_worklog(c, author_account_id, issue_id, issue_key, started_at_ms, duration_sec,
                                     comment, now);
    return id;
  });
}

StoreResult<std::string> store_stopped_timer(Database& db, const StoppedTimer& stop) {
  const std::int64_t now = db.clock().now_ms();
  return in_transaction<std::string>(db, [&](Connection& c) -> StoreResult<std::string> {
    if (stop.issue_key) {
      if (auto done =
              detail::insert_issue_stub(c, *stop.issue_key, stop.issue_id, detail::whole_seconds(now));
          !done) {
        return std::unexpected(done.error());
      }
    }
    auto key = cached_issue_key(c, stop.issue_id);
    if (!key) return key;
    auto id = insert_created_worklog(c, stop.author_account_id, stop.issue_id, *key, stop.started_at_ms,
                                     stop.duration_sec, stop.comment, now);
    if (!id) return id;
    if (auto done = detail::insert_recent_worklog(c, stop.issue_id, now); !done) {
      return std::unexpected(done.error());
    }
    if (auto done = delete_timer_row(c); !done) return std::unexpected(done.error());
    return id;
  });
}

StoreResult<void> update_worklog_offline(Database& db, std::string_view issue_id, std::string_view worklog_id,
                                         std::int64_t started_at_ms, std::int64_t duration_sec,
                                         const std::optional<std::string>& comment) {
  const std::int64_t now = db.clock().now_ms();
  return in_edit_transaction<void>(db, [&](Connection& c) -> StoreResult<void> {
    auto id = resolve_worklog_id(c, worklog_id);
    if (!id) return std::unexpected(id.error());
    auto state = get_worklog_sync_state(c, *id);
    if (!state) return std::unexpected(state.error());
    // Editing a worklog that waits for deletion must not bring it back.
    if (*state && **state == SyncState::pending_delete) return std::unexpected(not_found(*id, "was deleted"));
    if (auto known = comment_now_known(c, *id, comment); !known) return known;

    if (*state && **state == SyncState::pending_create) {
      auto row = run(c,
                     sql({"UPDATE worklogs SET started_at_ms=?1, duration_sec=?2, ", row_comment_from(3),
                          ", updated_at_ms=?4 WHERE worklog_id=?5"}),
                     started_at_ms, duration_sec, comment, now, *id);
      if (!row) return std::unexpected(row.error());
      // Unsent: the waiting create or move carries the new values.
      auto folded =
          run(c,
              sql({"UPDATE pending_writes SET started_at_ms=?1, duration_sec=?2, ", write_comment_from(3),
                   ", updated_at_ms=?4, ", kRevive,
                   " WHERE local_worklog_id=?5 AND op IN ('create','move') AND ", kCarrierFoldable}),
              started_at_ms, duration_sec, comment, now, *id);
      if (!folded) return std::unexpected(folded.error());
      if (*folded > 0) return {};
      // The create is being sent (or retried) with the old values: an update
      // follows it, named by the temporary id until reconciliation gives it Jira's id.
      auto row_issue = row_issue_id(c, *id, issue_id);
      if (!row_issue) return std::unexpected(row_issue.error());
      return queue_update(c, *row_issue, *id, started_at_ms, duration_sec, comment, now);
    }

    auto row = run(c,
                   sql({"UPDATE worklogs SET started_at_ms=?1, duration_sec=?2, ", row_comment_from(3),
                        ", updated_at_ms=?4, sync_state='pending_update' WHERE worklog_id=?5"}),
                   started_at_ms, duration_sec, comment, now, *id);
    if (!row) return std::unexpected(row.error());
    return queue_update(c, issue_id, *id, started_at_ms, duration_sec, comment, now);
  });
}

StoreResult<void> delete_worklog_offline(Database& db, std::string_view issue_id,
                                         std::string_view worklog_id) {
  const std::int64_t now = db.clock().now_ms();
  return in_edit_transaction<void>(db, [&](Connection& c) -> StoreResult<void> {
    auto id = resolve_worklog_id(c, worklog_id);
    if (!id) return std::unexpected(id.error());
    auto state = get_worklog_sync_state(c, *id);
    if (!state) return std::unexpected(state.error());

    if (*state && **state == SyncState::pending_create) {
      auto carrier = waiting_carrier(c, *id);
      if (!carrier) return std::unexpected(carrier.error());
      if (*carrier) {
        // Nothing of this worklog reached Jira: it goes with its waiting writes.
        auto writes =
            run(c, sql({"DELETE FROM pending_writes WHERE local_worklog_id=?1 AND ", kFoldable}), *id);
        if (!writes) return std::unexpected(writes.error());
        auto row = run(c, "DELETE FROM worklogs WHERE worklog_id=?1", *id);
        if (!row) return std::unexpected(row.error());
        if ((*carrier)->op == WriteOp::move && (*carrier)->source_worklog_id) {
          // The worklog it was moved from still exists in Jira: delete that one.
          return queue_delete(c, (*carrier)->source_issue_id.value_or(std::string(issue_id)),
                              *(*carrier)->source_worklog_id, now);
        }
        return {};
      }
      // The create or move is being sent or retried and may reach Jira: the
      // delete follows it, named by the temporary id until reconciliation.
      auto row_issue = row_issue_id(c, *id, issue_id);
      if (!row_issue) return std::unexpected(row_issue.error());
      if (auto hidden = hide_row(c, *id, now); !hidden) return hidden;
      return queue_delete(c, *row_issue, *id, now);
    }

    if (auto hidden = hide_row(c, *id, now); !hidden) return hidden;
    return queue_delete(c, issue_id, *id, now);
  });
}

StoreResult<std::string> move_worklog_offline(Database& db, std::string_view author_account_id,
                                              std::string_view old_issue_id, std::string_view old_worklog_id,
                                              std::string_view old_issue_key, std::string_view new_issue_id,
                                              std::string_view new_issue_key, std::int64_t started_at_ms,
                                              std::int64_t duration_sec,
                                              const std::optional<std::string>& comment) {
  const std::int64_t now = db.clock().now_ms();
  return in_edit_transaction<std::string>(db, [&](Connection& c) -> StoreResult<std::string> {
    auto id = resolve_worklog_id(c, old_worklog_id);
    if (!id) return id;
    auto state = get_worklog_sync_state(c, *id);
    if (!state) return std::unexpected(state.error());
    if (*state && **state == SyncState::pending_delete) return std::unexpected(not_found(*id, "was deleted"));

    if (*state && **state == SyncState::pending_create) {
      // Unsent: the waiting create (new issue) or move (new target) is rewritten.
      auto create = run(c,
                        sql({"UPDATE pending_writes SET issue_id=?1, issue_key=?2, started_at_ms=?3, "
                             "duration_sec=?4, ",
                             write_comment_from(5), ", updated_at_ms=?6, ", kRevive,
                             " WHERE local_worklog_id=?7 AND op='create' AND ", kCarrierFoldable}),
                        new_issue_id, new_issue_key, started_at_ms, duration_sec, comment, now, *id);
      if (!create) return std::unexpected(create.error());
      std::int64_t folded = *create;
      if (folded == 0) {
        auto move = run(c,
                        sql({"UPDATE pending_writes SET new_issue_id=?1, new_issue_key=?2, "
                             "started_at_ms=?3, duration_sec=?4, ",
                             write_comment_from(5), ", updated_at_ms=?6, ", kRevive,
                             " WHERE local_worklog_id=?7 AND op='move' AND ", kCarrierFoldable}),
                        new_issue_id, new_issue_key, started_at_ms, duration_sec, comment, now, *id);
        if (!move) return std::unexpected(move.error());
        folded = *move;
      }
      if (folded > 0) {
        if (auto known = comment_now_known(c, *id, comment); !known) return std::unexpected(known.error());
        auto row = run(c,
                       sql({"UPDATE worklogs SET issue_id=?1, issue_key=?2, started_at_ms=?3, "
                            "duration_sec=?4, ",
                            row_comment_from(5), ", updated_at_ms=?6 WHERE worklog_id=?7"}),
                       new_issue_id, new_issue_key, started_at_ms, duration_sec, comment, now, *id);
        if (!row) return std::unexpected(row.error());
        return id;
      }
      // The carrying write is being sent or retried: move it like a worklog Jira
      // has; the move waits until the temporary id is reconciled.
    }

    // The moved worklog keeps the comment Jira holds unless the user gave one:
    // the row's when the store knows it, else the send reads it from Jira.
    auto carried = moved_comment(c, *id, comment);
    if (!carried) return std::unexpected(carried.error());
    auto new_id = next_temporary_id(c);
    if (!new_id) return new_id;
    auto key = op_key(c, *new_id, WriteOp::move);
    if (!key) return std::unexpected(key.error());
    if (auto done = insert_pending_create_row(c, *new_id, new_issue_id, new_issue_key, author_account_id,
                                              started_at_ms, duration_sec, none_if_empty(*carried), now);
        !done) {
      return std::unexpected(done.error());
    }
    if (!*carried) {
      auto unknown =
          run(c, "INSERT OR IGNORE INTO worklog_comment_unknown (worklog_id) VALUES (?1)", *new_id);
      if (!unknown) return std::unexpected(unknown.error());
    }
    if (auto hidden = hide_row(c, *id, now); !hidden) return std::unexpected(hidden.error());
    auto dropped =
        run(c, sql({"DELETE FROM pending_writes WHERE local_worklog_id=?1 AND op='update' AND ", kFoldable}),
            *id);
    if (!dropped) return std::unexpected(dropped.error());
    auto queued = run(c,
                      "INSERT INTO pending_writes (op, idempotency_key, issue_id, worklog_id, "
                      "old_issue_key, new_issue_id, new_issue_key, local_worklog_id, started_at_ms, "
                      "duration_sec, comment, status, created_at_ms, updated_at_ms) VALUES ('move', "
                      "?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 'queued', ?11, ?11)",
                      *key, old_issue_id, *id, old_issue_key, new_issue_id, new_issue_key, *new_id,
                      started_at_ms, duration_sec, *carried, now);
    if (!queued) return std::unexpected(queued.error());
    return new_id;
  });
}

}  // namespace quillo::cache
