#include "sync/send_write.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "jira/account.h"
#include "jira/api.h"
#include "jira/format.h"
#include "platform/core_events.h"
#include "sync/events.h"
#include "timer/timer_state.h"

namespace quillo::sync {

namespace {

std::string or_empty(const std::optional<std::string>& value) { return value.value_or(std::string()); }

std::optional<std::string> current_account(const platform::App& app) {
  auto& account = app.state<jira::CurrentAccountId>();
  std::lock_guard lock(account.mutex);
  return account.id;
}

WriteOutcome classify(const platform::App& app, const jira::JiraError& error) {
  if (jira::is_transport_failure(error))
    return WriteOffline{.never_sent = error.kind == jira::JiraErrorKind::http && error.http.connect};
  WriteFailed failed{.error = jira::to_string(error), .status = std::nullopt, .retry_after_ms = std::nullopt};
  if (error.kind == jira::JiraErrorKind::api) {
    failed.status = error.status_code;
    failed.retry_after_ms = jira::retry_after_delay_ms(error, app.now_ms());
  }
  return failed;
}

bool is_not_found(const jira::JiraError& error) {
  return error.kind == jira::JiraErrorKind::api && error.status_code == 404;
}

// The created worklog to reconcile, when the write carries a local one.
std::optional<cache::CreatedWorklog> created_worklog(const cache::PendingWrite& write, std::string jira_id,
                                                     std::string issue_id, std::string issue_key) {
  if (!write.local_worklog_id) return std::nullopt;
  return cache::CreatedWorklog{*write.local_worklog_id, std::move(jira_id), std::move(issue_id),
                               std::move(issue_key)};
}

// What a try of a create sends: the worklog an earlier try made holds these.
struct SentValues {
  std::int64_t start = 0;
  std::int64_t duration = 0;
  std::optional<std::string> comment;
};

// Whether a stored row is a fetch's copy of the worklog that an earlier try of
// this create made: a row the fetch stored (no local id, no local change) that
// holds exactly what that try sent, by the account, of a worklog Jira made
// at or after the create's first try. A row another local create settled into,
// an older lookalike and a colleague's worklog are never the create's own.
bool is_fetched_copy_of_own_create(const cache::WorklogRow& row, const jira::WorklogEntry& entry,
                                   const SentValues& sent, const std::string& issue_id,
                                   const std::optional<std::string>& account,
                                   std::optional<std::int64_t> first_try_ms) {
  if (!account || !first_try_ms) return false;
  if (row.sync_state != cache::SyncState::synced || row.client_id) return false;
  if (row.issue_id != issue_id || row.author_account_id != *account || entry.author.account_id != *account)
    return false;
  // Jira keeps a start to the second.
  std::int64_t start_gap = 0;
  if (__builtin_sub_overflow(row.started_at_ms, sent.start, &start_gap) || std::llabs(start_gap) >= 1000)
    return false;
  if (row.duration_sec != sent.duration || row.comment.value_or("") != sent.comment.value_or(""))
    return false;
  const auto created = entry.created ? jira::parse_jira_started(*entry.created) : std::nullopt;
  return created && *created >= *first_try_ms;
}

// The first of the worklogs, in the order Jira lists them, that can be the one
// a try with `start` and `duration_sec` made.
std::optional<std::string> first_matching_worklog(
    const std::vector<jira::WorklogEntry>& worklogs, std::int64_t start_ms, std::int64_t duration_sec,
    const std::optional<std::string>& author_account_id, const std::optional<std::string>& excluded_id,
    const std::function<bool(const jira::WorklogEntry&)>& held_locally) {
  for (const auto& entry : worklogs) {
    if (excluded_id && entry.id == *excluded_id) continue;
    if (author_account_id && entry.author.account_id != *author_account_id) continue;
    // A start that does not parse counts as 1970, which matches nothing recent.
    const std::int64_t started = jira::parse_jira_started(entry.started).value_or(0);
    // The reader keeps time spent within signed seconds; a stored start far out
    // of range must not overflow the difference either.
    const std::int64_t spent = static_cast<std::int64_t>(entry.time_spent_seconds);
    std::int64_t start_gap = 0;
    std::int64_t spent_gap = 0;
    if (__builtin_sub_overflow(started, start_ms, &start_gap) ||
        __builtin_sub_overflow(spent, duration_sec, &spent_gap))
      continue;
    if (std::llabs(start_gap) > 60'000 || std::llabs(spent_gap) > 59) continue;
    if (held_locally && held_locally(entry)) continue;
    return entry.id;
  }
  return std::nullopt;
}

// The id of the worklog that a create (or the create half of a move) made in
// Jira: adopted from an earlier try when one may have reached Jira, else posted.
// An edit since the first try leaves what that try sent beside the new values:
// the worklog is known by either, and an adopted one then takes the new values.
std::expected<std::string, jira::JiraError> create_once(const platform::App& app, cache::Database& db,
                                                        const jira::JiraClient& client,
                                                        const cache::PendingWrite& write,
                                                        const std::string& issue_id,
                                                        const std::string& issue_key,
                                                        const std::optional<std::string>& excluded_id) {
  const std::int64_t start = write.started_at_ms.value_or(0);
  const std::int64_t duration = std::max<std::int64_t>(write.duration_sec.value_or(0), 0);
  if (write.attempts >= 1) {
    const std::optional<std::string> account = current_account(app);
    auto first_try = cache::first_attempt_of(db, write.id);
    const std::optional<std::int64_t> first_try_ms = first_try ? *first_try : std::nullopt;
    std::vector<SentValues> sent{{start, duration, write.comment}};
    if (auto tried = cache::first_try_of(db, write.id); tried && *tried) {
      SentValues first{(*tried)->started_at_ms, std::max<std::int64_t>((*tried)->duration_sec, 0),
                       (*tried)->comment};
      if (first.start != start || first.duration != duration || first.comment != write.comment)
        sent.push_back(std::move(first));
    }
    const bool edited = sent.size() > 1;
    auto worklogs = jira::jira_get_issue_worklogs(client, issue_key.empty() ? issue_id : issue_key);
    if (!worklogs) return std::unexpected(worklogs.error());
    for (const SentValues& values : sent) {
      // A worklog another local row holds is that row's, however close it looks:
      // adopting it would merge this worklog into it. Only a fetch's copy of this
      // create's own worklog is taken (and merged with the local row).
      auto held_locally = [&](const jira::WorklogEntry& entry) {
        auto row = cache::get_worklog_row(db, entry.id);
        if (!row) return true;  // unreadable: not ours to take either
        if (!*row) return false;
        return !is_fetched_copy_of_own_create(**row, entry, values, issue_id, account, first_try_ms);
      };
      auto match = first_matching_worklog(*worklogs, values.start, values.duration, account, excluded_id,
                                          held_locally);
      if (!match) continue;
      if (edited) {
        auto updated = jira::jira_update_worklog(client, issue_id, *match, start,
                                                 static_cast<std::uint64_t>(duration), write.comment);
        if (!updated) return std::unexpected(updated.error());
      }
      return *match;
    }
  }
  auto created =
      jira::jira_add_worklog(client, issue_id, start, static_cast<std::uint64_t>(duration), write.comment);
  if (!created) return std::unexpected(created.error());
  return created->id;
}

Sent send_create(const platform::App& app, cache::Database& db, const jira::JiraClient& client,
                 const cache::PendingWrite& write) {
  const std::string issue_id = or_empty(write.issue_id);
  const std::string issue_key = or_empty(write.issue_key);
  auto jira_id = create_once(app, db, client, write, issue_id, issue_key, std::nullopt);
  if (!jira_id) return classify(app, jira_id.error());
  // An adopted worklog is reconciled exactly like a posted one: dropping the
  // local row would hide the user's worklog until the next fetch of its issue.
  return Accepted{cache::CompletedWrite{.created = created_worklog(write, *jira_id, issue_id, issue_key),
                                        .recent_issue_id = issue_id}};
}

Sent send_update(const platform::App& app, const jira::JiraClient& client, const cache::PendingWrite& write) {
  if (is_temporary_id(write.worklog_id))
    return WriteOutcome{WriteFailed{waiting_for_create_error(), std::nullopt, std::nullopt}};
  const std::string worklog_id = or_empty(write.worklog_id);
  const std::int64_t duration = std::max<std::int64_t>(write.duration_sec.value_or(0), 0);
  auto updated = jira::jira_update_worklog(client, or_empty(write.issue_id), worklog_id, write.started_at_ms,
                                           static_cast<std::uint64_t>(duration), write.comment);
  if (!updated) return classify(app, updated.error());
  // A delete (or another edit) queued while this update was on its way keeps
  // the row hidden (or pending): landing the update must not undo it.
  return Accepted{cache::CompletedWrite{.row_effect = cache::CompletedWrite::RowEffect::landed,
                                        .worklog_id = worklog_id}};
}

Sent send_delete(const platform::App& app, const jira::JiraClient& client, const cache::PendingWrite& write) {
  if (is_temporary_id(write.worklog_id))
    return WriteOutcome{WriteFailed{waiting_for_create_error(), std::nullopt, std::nullopt}};
  const std::string worklog_id = or_empty(write.worklog_id);
  auto deleted = jira::jira_delete_worklog(client, or_empty(write.issue_id), worklog_id);
  if (!deleted && !is_not_found(deleted.error())) return classify(app, deleted.error());
  return Accepted{cache::CompletedWrite{.row_effect = cache::CompletedWrite::RowEffect::removed,
                                        .worklog_id = worklog_id}};
}

// The comment of the worklog a move takes away, as Jira holds it: empty when it
// has none or is gone.
std::expected<std::string, jira::JiraError> comment_in_jira(const jira::JiraClient& client,
                                                            const cache::PendingWrite& move) {
  const std::string old_issue = move.old_issue_key ? *move.old_issue_key : or_empty(move.issue_id);
  auto worklogs = jira::jira_get_issue_worklogs(client, old_issue);
  if (!worklogs) {
    if (is_not_found(worklogs.error())) return std::string();
    return std::unexpected(worklogs.error());
  }
  for (const auto& entry : *worklogs)
    if (entry.id == or_empty(move.worklog_id))
      return jira::adf_to_text(entry.comment).value_or(std::string());
  return std::string();
}

// Creates the worklog on the new issue, then deletes the old one. The old
// worklog is deleted before the new one is reconciled: reconciling rewrites the
// worklog id of every write of the new worklog, this move's own included, and a
// move that has to be tried again must still name the old worklog.
Sent send_move(const platform::App& app, cache::Database& db, const jira::JiraClient& client,
               const cache::PendingWrite& write) {
  if (is_temporary_id(write.worklog_id))
    return WriteOutcome{WriteFailed{waiting_for_create_error(), std::nullopt, std::nullopt}};
  if (write.local_worklog_id && write.worklog_id == write.local_worklog_id) {
    // Reconciling renamed this move's worklog ids to the new worklog's: that
    // happens only after the old worklog was deleted, so a run that stopped
    // before booking the move left nothing to send.
    return Accepted{};
  }
  const std::string new_issue_id = or_empty(write.new_issue_id);
  const std::string new_issue_key = or_empty(write.new_issue_key);
  // A move given no comment carries the one Jira holds: the store did not know it.
  cache::PendingWrite carried = write;
  if (!carried.comment) {
    auto held = comment_in_jira(client, write);
    if (!held) return classify(app, held.error());
    carried.comment = std::move(*held);
  }
  // A worklog without a comment moves as one.
  if (carried.comment && carried.comment->empty()) carried.comment.reset();
  auto jira_id = create_once(app, db, client, carried, new_issue_id, new_issue_key, write.worklog_id);
  if (!jira_id) return classify(app, jira_id.error());

  const std::string old_worklog_id = or_empty(write.worklog_id);
  auto deleted = jira::jira_delete_worklog(client, or_empty(write.issue_id), old_worklog_id);
  cache::CompletedWrite done{.row_effect = cache::CompletedWrite::RowEffect::removed,
                             .worklog_id = old_worklog_id,
                             .created = created_worklog(write, *jira_id, new_issue_id, new_issue_key),
                             .recent_issue_id = new_issue_id};
  std::optional<SyncWarningPayload> warning;
  if (!deleted && !is_not_found(deleted.error())) {
    // Not done: the time would stay logged twice. The next try adopts the
    // worklog just created (attempts >= 1) and deletes the old one again.
    if (jira::is_transport_failure(deleted.error())) return WriteOutcome{WriteOffline{}};
    done.row_effect = cache::CompletedWrite::RowEffect::synced;
    warning = SyncWarningPayload{
        .message = "Original worklog still exists on " + or_empty(write.old_issue_key),
        .issue_key = write.issue_key ? write.issue_key : write.old_issue_key,
    };
  }
  return Accepted{std::move(done), std::move(warning)};
}

}  // namespace

std::string waiting_for_create_error() { return "waiting for create to sync"; }

bool is_temporary_id(const std::optional<std::string>& worklog_id) {
  return worklog_id && cache::is_temporary_worklog_id(*worklog_id);
}

void emit_accepted_write(const platform::App& app, const cache::PendingWrite& write,
                         const Accepted& accepted) {
  const cache::CompletedWrite& done = accepted.booking;
  if (done.created) emit_worklog_reconciled(app, done.created->local_id, done.created->jira_id);
  if (accepted.warning) emit_sync_warning(app, *accepted.warning);
  (void)app.emit(platform::events::kWorklogSaved, platform::Json(write.started_at_ms.value_or(0)));
}

Sent send_write_unbooked(const platform::App& app, cache::Database& db, const jira::JiraClient& client,
                         const cache::PendingWrite& write) {
  if (!write.op) {
    // A kind of write this version does not know can never be sent.
    (void)cache::delete_pending_write(db, write.id);
    return WriteOutcome{WriteDone{}};
  }
  Sent sent = WriteOutcome{};
  switch (*write.op) {
    case cache::WriteOp::create:
      sent = send_create(app, db, client, write);
      break;
    case cache::WriteOp::update:
      sent = send_update(app, client, write);
      break;
    case cache::WriteOp::remove:
      sent = send_delete(app, client, write);
      break;
    case cache::WriteOp::move:
      sent = send_move(app, db, client, write);
      break;
  }
  return sent;
}

}  // namespace quillo::sync
