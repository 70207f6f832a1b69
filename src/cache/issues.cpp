/*
 * Keeps a local cache of issues in SQLite, searches it, and converts issues from and to the front
 * end's JSON. Reads go through one column list and one row reader, which must stay in the same
 * order. Writers take the time from the database's clock before they lock the connection. Row
 * changes reach the search index through a queue table: the batch writers apply it inside their
 * own transaction, the single-row writers leave it waiting, and a search applies whatever waits
 * before it reads. The first database error ends an operation and is handed to the caller, while
 * the JSON readers report plain text instead.
 */
#include "cache/issues.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "cache/internal.h"

namespace quillo::cache {
namespace {

using nlohmann::json;

// The order is a contract with read_issue, which reads the n-th name here as column `first` + n.
// The trailing space lets a FROM clause be appended directly, and search_cached_issues cuts off
// the leading "SELECT " by its seven characters, so neither may change alone.
constexpr const char* kIssueColumns =
    "SELECT issue_key, issue_id, summary, updated_at, status_category, issue_type, time_spent, "
    "aggregate_time_spent, time_original_estimate, time_estimate, epic_key, epic_summary ";

// 1999 ms gives 1 and -1 ms gives -1. Batch writers call this once, so all their rows carry the
// same second and order among them falls to the rowid.
std::int64_t now_seconds(const Database& db) { return detail::whole_seconds(db.clock().now_ms()); }

// The issue whose kIssueColumns start at column `first`.
StoreResult<CachedIssue> read_issue(const Statement& s, int first = 0) {
  CachedIssue issue;
  // After the first failed column the later reads leave their fields untouched, so the single
  // check below reports the earliest failure and the half-filled issue is dropped.
  detail::RowReader row(s);
  row.read(first, issue.issue_key)
      .read(first + 1, issue.issue_id)
      .read(first + 2, issue.summary)
      .read(first + 3, issue.updated_at)
      .read(first + 4, issue.status_category)
      .read(first + 5, issue.issue_type)
      .read(first + 6, issue.time_spent)
      .read(first + 7, issue.aggregate_time_spent)
      .read(first + 8, issue.time_original_estimate)
      .read(first + 9, issue.time_estimate)
      .read(first + 10, issue.epic_key)
      .read(first + 11, issue.epic_summary);
  if (row.error()) return std::unexpected(*row.error());
  return issue;
}

// Steps a statement that is already bound until its rows end. No rows give an empty list; one
// unreadable row fails the whole list, so callers never get a partial result.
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

// `where` becomes part of the SQL text and must be a constant with one ?1; only `value` is bound.
// The first row is taken without any ORDER BY, so the condition should name a single issue.
StoreResult<std::optional<CachedIssue>> first_issue(Database& db, const char* where, std::string_view value) {
  auto connection = db.lock();
  auto statement = connection->prepare(std::string(kIssueColumns) + where);
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(value);
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  // No row is a success holding none, which keeps "not cached" apart from a database error.
  if (!*row) return std::optional<CachedIssue>{};
  auto issue = read_issue(*statement);
  if (!issue) return std::unexpected(issue.error());
  return std::optional<CachedIssue>(std::move(*issue));
}

// Readers of the JSON form: absent and null give none.
std::expected<std::string, std::string> required_string(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::unexpected(std::string("missing field `") + key + "`");
  // A null is present but not a string, so it fails here; an empty string passes.
  if (!it->is_string()) return std::unexpected(std::string("field `") + key + "` is not a string");
  return it->get<std::string>();
}

// Only absent and null count as none. A value of another type is an error, so a malformed field is
// not quietly stored as missing.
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
  // The JSON library's is_number_integer is also true for unsigned values, and its parser stores
  // non-negative literals as unsigned. Signed values are taken here as they are; unsigned ones
  // need the range check below.
  if (it->is_number_integer() && !it->is_number_unsigned()) {
    return std::optional<std::int64_t>(it->get<std::int64_t>());
  }
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    // 9223372036854775807 still fits; 9223372036854775808 would turn negative in the cast and is
    // refused.
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::optional<std::int64_t>(static_cast<std::int64_t>(value));
    }
    return std::unexpected(std::string("field `") + key + "` is out of range");
  }
  // Reached by floating-point numbers too, even whole ones such as 5.0, and by literals too large
  // for 64 bits, which the parser stores as floating point.
  return std::unexpected(std::string("field `") + key + "` is not an integer");
}

}  // namespace

std::expected<IssueCacheRow, std::string> issue_cache_row_from_json(const json& value) {
  if (!value.is_object()) return std::unexpected(std::string("issue is not an object"));
  IssueCacheRow row;
  std::optional<std::string> error;
  // The three readers share `error`: once it is set, the remaining calls return at once. The
  // message therefore names the first bad key in the order of the calls below. With issueId
  // missing and timeSpent given as text, it is "missing field `issueId`".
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

// Stops at the first bad element and passes on that element's message without its position. An
// empty array gives an empty list.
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
  // ordered_json keeps keys in the order they are inserted, so the order of these statements is
  // the order of the output.
  nlohmann::ordered_json out;
  out["issueKey"] = record.issue_key;
  out["issueId"] = record.issue_id;
  out["summary"] = record.summary;
  // Tests whether a value is present, not whether it is zero: a time_spent of 0 is written as 0,
  // and only none leaves the key out.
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

// `updated_at` is not carried over, and the initiative fields stay none, so to_json omits them.
// Fields are copied by hand: a new one has to be added here as well as in to_json.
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

// OR REPLACE deletes the conflicting row and inserts a new one. A field that is none therefore
// clears the old value instead of keeping it, and the issue's rowid may change. The parameter
// numbers follow the bind order in write_issue, where ?4 is the time.
constexpr const char* kUpsertIssue =
    "INSERT OR REPLACE INTO issues (issue_key, issue_id, summary, updated_at, status_category, "
    "priority_order, assignee_email, assignee_account_id, parent_key, parent_summary, issue_type, "
    "time_spent, aggregate_time_spent, time_original_estimate, time_estimate, epic_key, "
    "epic_summary) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, "
    "?17)";

StoreResult<void> write_issue(Statement& statement, const IssueCacheRow& issue, std::int64_t now) {
  // SQLite refuses new bindings on a statement that has been stepped and not reset. Resetting
  // first lets a batch reuse one prepared statement; on a fresh one it does nothing.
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

// One statement is atomic by itself, so no transaction is opened. The matching index change stays
// in the queue until the next batch write or search.
StoreResult<void> upsert_issue(Database& db, const IssueCacheRow& issue) {
  const std::int64_t now = now_seconds(db);
  auto connection = db.lock();
  auto statement = connection->prepare(kUpsertIssue);
  if (!statement) return std::unexpected(statement.error());
  return write_issue(*statement, issue, now);
}

// Reduces each row's queued history to its net effect. Say row 7 was indexed and has a deletion at
// seq 1, an addition at 2, a deletion at 3 and an addition at 4. The first statement removes only
// the entry of seq 1, the second adds the row once with its present text, and steps 2 and 3 cancel
// out. A row added and then deleted within the queue touches the index not at all. Removal needs
// the text that was indexed, so it comes from the queue, not from `issues`; it runs first because
// a row can need both.
StoreResult<void> detail::apply_issue_search_queue(Connection& connection) {
  // An entry gone that was in the index before this queue: no addition of its row comes before it.
  if (auto done = connection.execute(
          "INSERT INTO issues_search (issues_search, rowid, issue_key, summary) "
          "SELECT 'delete', q.row, q.issue_key, q.summary FROM issues_search_queue q WHERE q.added = 0 AND "
          "NOT EXISTS (SELECT 1 FROM issues_search_queue p WHERE p.row = q.row AND p.added = 1 AND p.seq < "
          "q.seq) "
          "ORDER BY q.row");
      !done)
    return done;
  // A row added and still there: no deletion of its row comes after it.
  if (auto done = connection.execute("INSERT INTO issues_search (rowid, issue_key, summary) SELECT i.rowid, "
                                     "i.issue_key, i.summary FROM issues i "
                                     "WHERE i.rowid IN (SELECT q.row FROM issues_search_queue q WHERE "
                                     "q.added = 1 AND NOT EXISTS (SELECT 1 "
                                     "FROM issues_search_queue d WHERE d.row = q.row AND d.added = 0 AND "
                                     "d.seq > q.seq)) ORDER BY i.rowid");
      !done)
    return done;
  // Must come last and share a transaction with the two statements above. If their index writes
  // stayed while the queue was still full, the next call would apply the same changes again.
  return connection.execute("DELETE FROM issues_search_queue");
}

// A key that occurs twice in the batch ends with the later row. An empty batch still opens a
// transaction and applies whatever is queued.
StoreResult<void> upsert_issues(Database& db, const std::vector<IssueCacheRow>& issues) {
  const std::int64_t now = now_seconds(db);
  auto connection = db.lock();
  // Declared after `connection`, so an early return ends the transaction while the connection is
  // still held.
  auto transaction = Transaction::begin(*connection);
  if (!transaction) return std::unexpected(transaction.error());
  auto statement = connection->prepare(kUpsertIssue);
  if (!statement) return std::unexpected(statement.error());
  for (const IssueCacheRow& issue : issues) {
    if (auto done = write_issue(*statement, issue, now); !done) return done;
  }
  // Inside the transaction, so the rows and their index entries are committed together. Entries
  // left by earlier single writes are applied along with them.
  if (auto done = detail::apply_issue_search_queue(*connection); !done) return done;
  return transaction->commit();
}

// OR IGNORE leaves a cached issue wholly alone, including its summary and `updated_at`. The result
// is the same success whether a row was inserted or not.
StoreResult<void> detail::insert_issue_stub(Connection& connection, std::string_view issue_key,
                                            std::string_view issue_id, std::int64_t now_s) {
  return execute(
      connection,
      "INSERT OR IGNORE INTO issues (issue_key, issue_id, summary, updated_at) VALUES (?1, ?2, '', ?3)",
      issue_key, issue_id, now_s);
}

// Takes the lock itself; code that already holds the connection calls detail::insert_issue_stub.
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

// Bytes that are not valid UTF-8 are replaced in the JSON text, where dump would otherwise throw,
// and the key is looked up in that form. A key listed twice still gives its row once, because IN
// only tests membership.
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

namespace {

// Ends the first look and is also the LIMIT of the whole-cache queries; both must use the same
// number for the two paths to give the same list.
constexpr int kSearchLimit = 100;
// The newest issues the first look reads: enough that a common text finds its
// hundred there, few enough to read within a frame.
constexpr int kSearchFirstLook = 4000;
// Rows the trigram index finds beyond which walking the time index is cheaper
// than sorting the found rows.
constexpr int kSearchManyFound = 2000;

// Whether the trigram index finds every issue whose key or summary holds the
// query as LIKE reads it: three characters or more and no LIKE wildcard. The
// index folds case wider than LIKE does, never narrower, so it may find more;
// the rows it finds are checked with LIKE all the same.
bool index_can_narrow(std::string_view query) {
  // In LIKE these characters match other text, while the index would look for them literally and
  // miss rows.
  if (query.find_first_of("%_") != std::string_view::npos) return false;
  // Counts the bytes that do not continue a UTF-8 character. "añb" is four bytes but three
  // characters and qualifies; two three-byte characters make six bytes but count as two and do
  // not. A trigram index has nothing to look up below three.
  std::size_t characters = 0;
  for (const char c : query)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  return characters >= 3;
}

// The query as one phrase of the index's query language: quoted, quotes doubled.
std::string index_phrase(std::string_view query) {
  // Without the quotes, words such as OR or a trailing * would act as operators. The query a"b
  // becomes "a""b".
  std::string phrase = "\"";
  for (const char c : query) {
    if (c == '"') phrase += '"';
    phrase += c;
  }
  return phrase + "\"";
}

// The pattern is bound twice, for the key (?1) and the summary (?2). The SQL must contain ?3
// exactly when a phrase is passed.
StoreResult<std::vector<CachedIssue>> run_search(Connection& connection, const std::string& sql,
                                                 const std::string& pattern,
                                                 const std::optional<std::string>& phrase) {
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  if (phrase)
    statement->bind_all(pattern, pattern, *phrase);
  else
    statement->bind_all(pattern, pattern);
  return read_issues(*statement);
}

}  // namespace

// Newest first with equal times in the order the rows were written (rowid):
// the order a sort of the whole table by time gives. The first look walks the
// newest issues in the time index's order and stops at the hundredth match or
// after a few thousand issues; when those hold fewer than a hundred matches the
// whole cache is searched, through the trigram index when it can narrow the rows.
StoreResult<std::vector<CachedIssue>> search_cached_issues(Database& db, std::string_view query) {
  // "ab" becomes "%ab%". An empty query becomes "%%", which matches any text, so the newest issues
  // come back.
  std::string pattern;
  pattern.reserve(query.size() + 2);
  pattern.append("%").append(query).append("%");
  const std::string matches = "(issue_key LIKE ?1 OR summary LIKE ?2)";
  const std::string order = " ORDER BY updated_at DESC, rowid LIMIT " + std::to_string(kSearchLimit);
  auto connection = db.lock();
  {
    // Changes written one at a time since the last batch reach the index first.
    auto queued = connection->prepare("SELECT EXISTS (SELECT 1 FROM issues_search_queue)");
    if (!queued) return std::unexpected(queued.error());
    auto any = queued->step();
    if (!any) return std::unexpected(any.error());
    auto waiting = queued->int64(0);
    if (!waiting) return std::unexpected(waiting.error());
    // SQLite refuses to begin a transaction inside another, so an open one is joined instead.
    if (*waiting != 0 && connection->in_transaction()) {
      // Part of the caller's open transaction, which stands or falls with it.
      if (auto done = detail::apply_issue_search_queue(*connection); !done)
        return std::unexpected(done.error());
    } else if (*waiting != 0) {
      // A search can therefore write. If applying the queue fails, the search fails too, rather
      // than answering from an index that lags behind the rows.
      auto transaction = Transaction::begin(*connection);
      if (!transaction) return std::unexpected(transaction.error());
      if (auto done = detail::apply_issue_search_queue(*connection); !done)
        return std::unexpected(done.error());
      if (auto done = transaction->commit(); !done) return std::unexpected(done.error());
    }
  }
  {
    // The issue's columns come after the match flag (column 0), read for matches only.
    auto newest = connection->prepare("SELECT " + matches + ", " + std::string(kIssueColumns).substr(7) +
                                      "FROM issues ORDER BY updated_at DESC, rowid LIMIT " +
                                      std::to_string(kSearchFirstLook));
    if (!newest) return std::unexpected(newest.error());
    newest->bind_all(pattern, pattern);
    std::vector<CachedIssue> found;
    // Counts every row read, matching or not. That is why the LIKE test is selected as a column
    // and not put in a WHERE clause: a count below the limit then proves that the table has ended.
    int walked = 0;
    while (found.size() < static_cast<std::size_t>(kSearchLimit)) {
      auto row = newest->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      ++walked;
      auto hit = newest->int64(0);
      if (!hit) return std::unexpected(hit.error());
      if (*hit == 0) continue;
      auto issue = read_issue(*newest, 1);
      if (!issue) return std::unexpected(issue.error());
      found.push_back(std::move(*issue));
    }
    // A hundred matches, or every issue walked: nothing older can come before them.
    if (found.size() == static_cast<std::size_t>(kSearchLimit) || walked < kSearchFirstLook) return found;
  }
  // Reached when 4,000 issues were walked with fewer than a hundred matches. With 10,000 cached
  // issues and 40 matches among the newest 4,000, those 40 are dropped and the query below finds
  // them again along with the older ones.
  if (index_can_narrow(query)) {
    const std::string phrase = index_phrase(query);
    // Few rows found: those rows, sorted. Many: the time index walked newest first, each
    // row looked up among them, to the hundredth match (the unary + keeps the planner from
    // driving the read by the found rows).
    auto found = connection->prepare(
        "SELECT COUNT(*) FROM (SELECT rowid FROM issues_search WHERE issues_search MATCH ?1 LIMIT " +
        std::to_string(kSearchManyFound) + ")");
    if (!found) return std::unexpected(found.error());
    found->bind_all(phrase);
    auto counted = found->step();
    if (!counted) return std::unexpected(counted.error());
    auto many = found->int64(0);
    if (!many) return std::unexpected(many.error());
    // The inner LIMIT caps the count at 2,000, so counting stays cheap. With 1,999 found rows they
    // are sorted; with 2,000 or 50,000 the count reads 2,000 and the time index is walked.
    const char* by = *many >= kSearchManyFound ? "+rowid" : "rowid";
    // Either form gives the same issues in the same order; only the cost differs. The LIKE test
    // stays because the index may find too much.
    return run_search(*connection,
                      std::string(kIssueColumns) + "FROM issues WHERE " + by +
                          " IN (SELECT rowid FROM issues_search WHERE issues_search MATCH ?3) AND " +
                          matches + order,
                      pattern, phrase);
  }
  // Queries such as "ab" or "50%" land here and test every cached issue with LIKE. The SQL has no
  // ?3, hence no phrase.
  return run_search(*connection, std::string(kIssueColumns) + "FROM issues WHERE " + matches + order, pattern,
                    std::nullopt);
}

// A row that has an account id is matched by that alone, even when its e-mail equals `email`.
// Without an `account_id`, only rows lacking one can match.
StoreResult<std::vector<CachedIssue>> my_open_issues(Database& db,
                                                     const std::optional<std::string>& account_id,
                                                     std::string_view email) {
  auto connection = db.lock();
  // The explicit IS NULL keeps issues of unknown status, since NULL != 'done' is not true in SQL.
  // They sort in the last group with any other status. A missing priority counts as 99, so it
  // comes after 3 and before 120.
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

// Stubs are rows too and are counted.
StoreResult<std::uint32_t> count_issues(Database& db) {
  auto connection = db.lock();
  auto statement = connection->prepare("SELECT COUNT(*) FROM issues");
  if (!statement) return std::unexpected(statement.error());
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  auto count = statement->int64(0);
  if (!count) return std::unexpected(count.error());
  // Guards the narrowing cast: 4294967296 would otherwise come back as 0. The code is 0 because
  // the engine itself reported no error.
  if (*count < 0 || *count > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(StoreError{StoreErrorKind::sqlite, 0, "issue count out of range"});
  }
  return static_cast<std::uint32_t>(*count);
}

// A key that is not cached changes no row and still succeeds, as the row count is discarded. The
// new `updated_at` moves the issue to the front of search results, and its index change waits in
// the queue.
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

// Pairs are applied in order, so the last summary of a repeated key stays. Keys that are not
// cached are passed over without an error.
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
    // Readies the statement for the next pair's bindings, which SQLite would refuse before a
    // reset.
    statement->reset();
  }
  // As in upsert_issues, new summaries and their index entries are committed together or not at
  // all.
  if (auto done = detail::apply_issue_search_queue(*connection); !done) return done;
  return transaction->commit();
}

}  // namespace quillo::cache
