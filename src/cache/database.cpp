#include "cache/database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <utility>

#include "cache/kept_drafts.h"
#include "platform/utf8.h"

namespace quillo::cache {
namespace {

StoreError engine_error(sqlite3* handle, int code) {
  const char* text = handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(code);
  std::string message = text != nullptr ? text : sqlite3_errstr(code);
  return StoreError{StoreErrorKind::sqlite, code, std::move(message)};
}

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "an integer";
    case SQLITE_FLOAT:
      return "a real number";
    case SQLITE_TEXT:
      return "text";
    case SQLITE_BLOB:
      return "a blob";
    case SQLITE_NULL:
      return "NULL";
  }
  return "an unknown type";
}

// Statements whose failure means the column is already there.
constexpr const char* kIssueColumnMigrations[] = {
    "ALTER TABLE issues ADD COLUMN status_category TEXT",
    "ALTER TABLE issues ADD COLUMN priority_order INTEGER",
    "ALTER TABLE issues ADD COLUMN assignee_email TEXT",
    "ALTER TABLE issues ADD COLUMN assignee_account_id TEXT",
    "ALTER TABLE issues ADD COLUMN parent_key TEXT",
    "ALTER TABLE issues ADD COLUMN parent_summary TEXT",
    "ALTER TABLE issues ADD COLUMN issue_type TEXT",
    "ALTER TABLE issues ADD COLUMN time_spent INTEGER",
    "ALTER TABLE issues ADD COLUMN aggregate_time_spent INTEGER",
    "ALTER TABLE issues ADD COLUMN time_original_estimate INTEGER",
    "ALTER TABLE issues ADD COLUMN time_estimate INTEGER",
    "ALTER TABLE issues ADD COLUMN epic_key TEXT",
    "ALTER TABLE issues ADD COLUMN epic_summary TEXT",
};

constexpr const char* kBaseTables =
    "CREATE TABLE IF NOT EXISTS issues ("
    " issue_key TEXT PRIMARY KEY,"
    " issue_id TEXT NOT NULL,"
    " summary TEXT NOT NULL,"
    " updated_at INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS active_timer ("
    " id INTEGER PRIMARY KEY CHECK (id = 1),"
    " issue_key TEXT NOT NULL,"
    " issue_id TEXT NOT NULL,"
    " started_at INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS recent_worklogs ("
    " issue_key TEXT NOT NULL,"
    " issue_id TEXT NOT NULL,"
    " summary TEXT NOT NULL,"
    " logged_at INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_recent_logged_at ON recent_worklogs(logged_at DESC);";

constexpr const char* kSettingsTable =
    "CREATE TABLE IF NOT EXISTS app_settings ("
    " key TEXT PRIMARY KEY,"
    " value TEXT NOT NULL);";

constexpr const char* kTimerRebuild =
    "CREATE TABLE active_timer_new ("
    " id INTEGER PRIMARY KEY CHECK (id = 1),"
    " issue_key TEXT,"
    " issue_id TEXT,"
    " started_at INTEGER NOT NULL);"
    "INSERT INTO active_timer_new (id, issue_key, issue_id, started_at)"
    " SELECT id, issue_key, issue_id, started_at FROM active_timer;"
    "DROP TABLE active_timer;"
    "ALTER TABLE active_timer_new RENAME TO active_timer;";

constexpr const char* kWorklogTables =
    "CREATE TABLE IF NOT EXISTS worklogs ("
    " worklog_id TEXT PRIMARY KEY,"
    " client_id TEXT,"
    " issue_id TEXT NOT NULL,"
    " issue_key TEXT NOT NULL,"
    " author_account_id TEXT NOT NULL,"
    " started_at_ms INTEGER NOT NULL,"
    " duration_sec INTEGER NOT NULL,"
    " comment TEXT,"
    " updated_at_ms INTEGER NOT NULL,"
    " sync_state TEXT NOT NULL DEFAULT 'synced');"
    "CREATE INDEX IF NOT EXISTS idx_worklogs_issue   ON worklogs(issue_id);"
    "CREATE INDEX IF NOT EXISTS idx_worklogs_key     ON worklogs(issue_key);"
    "CREATE INDEX IF NOT EXISTS idx_worklogs_started ON worklogs(started_at_ms);"
    "CREATE INDEX IF NOT EXISTS idx_worklogs_state   ON worklogs(sync_state);"
    "CREATE TABLE IF NOT EXISTS worklog_ranges ("
    " start_date TEXT NOT NULL,"
    " end_date TEXT NOT NULL,"
    " covered_at_ms INTEGER NOT NULL,"
    " PRIMARY KEY (start_date, end_date));"
    "CREATE TABLE IF NOT EXISTS pending_writes ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " op TEXT NOT NULL,"
    " idempotency_key TEXT NOT NULL UNIQUE,"
    " issue_id TEXT,"
    " issue_key TEXT,"
    " worklog_id TEXT,"
    " new_issue_id TEXT,"
    " new_issue_key TEXT,"
    " old_issue_key TEXT,"
    " started_at_ms INTEGER,"
    " duration_sec INTEGER,"
    " comment TEXT,"
    " local_worklog_id TEXT,"
    " attempts INTEGER NOT NULL DEFAULT 0,"
    " last_error TEXT,"
    " status TEXT NOT NULL DEFAULT 'queued',"
    " next_attempt_ms INTEGER,"
    " created_at_ms INTEGER NOT NULL,"
    " updated_at_ms INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_pending_status ON pending_writes(status, id);"
    "CREATE INDEX IF NOT EXISTS idx_pending_local  ON pending_writes(local_worklog_id);"
    // Booking a write looks for the other writes of its worklog (reconciling a
    // create, landing an update): without it each booking reads the whole queue.
    "CREATE INDEX IF NOT EXISTS idx_pending_worklog ON pending_writes(worklog_id);";

// The search index beside the issues: a trigram index of each issue's key and
// summary under the issue's rowid, and the issues by time of writing (newest
// first). The index holds no copy of the texts. Triggers on `issues` note each
// change in a queue (an issue added, or one gone with the texts it had), which
// the batch writers and the search apply to the index in one go
// (detail::apply_issue_search_queue): the index's own writes are cheap in rowid
// order and slow one by one between other statements. Upserts replace rows,
// which fires the delete trigger only with recursive triggers on (set on every
// connection); an entry a connection without them leaves behind costs room
// only, as every search checks the rows themselves.
constexpr const char* kIssueSearchIndex =
    "CREATE VIRTUAL TABLE issues_search USING fts5(issue_key, summary, content='', tokenize='trigram');"
    "INSERT INTO issues_search (rowid, issue_key, summary) SELECT rowid, issue_key, summary FROM issues;";
constexpr const char* kIssueSearchTriggers =
    "CREATE INDEX IF NOT EXISTS idx_issues_updated ON issues(updated_at DESC);"
    "CREATE TABLE IF NOT EXISTS issues_search_queue ("
    " seq INTEGER PRIMARY KEY,"
    " row INTEGER NOT NULL,"
    " added INTEGER NOT NULL,"
    " issue_key TEXT,"
    " summary TEXT);"
    "CREATE INDEX IF NOT EXISTS idx_issues_search_queue ON issues_search_queue(row, seq);"
    "CREATE TRIGGER IF NOT EXISTS issues_search_insert AFTER INSERT ON issues BEGIN"
    " INSERT INTO issues_search_queue (row, added) VALUES (new.rowid, 1);"
    " END;"
    "CREATE TRIGGER IF NOT EXISTS issues_search_delete AFTER DELETE ON issues BEGIN"
    " INSERT INTO issues_search_queue (row, added, issue_key, summary)"
    " VALUES (old.rowid, 0, old.issue_key, old.summary);"
    " END;"
    "CREATE TRIGGER IF NOT EXISTS issues_search_update AFTER UPDATE OF issue_key, summary ON issues BEGIN"
    " INSERT INTO issues_search_queue (row, added, issue_key, summary)"
    " VALUES (old.rowid, 0, old.issue_key, old.summary);"
    " INSERT INTO issues_search_queue (row, added) VALUES (new.rowid, 1);"
    " END;";

bool has_table(Connection& connection, const char* name) {
  auto statement = connection.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  if (!statement) return false;
  statement->bind_all(std::string_view(name));
  auto row = statement->step();
  return row && *row;
}

// Whether active_timer still has the first layout, with NOT NULL issue columns.
bool timer_keys_not_null(Connection& connection) {
  auto statement = connection.prepare(
      "SELECT \"notnull\" FROM pragma_table_info('active_timer') WHERE name = 'issue_key'");
  if (!statement) return false;
  auto row = statement->step();
  if (!row || !*row) return false;
  auto value = statement->int64(0);
  return value && *value == 1;
}

StoreResult<bool> table_exists(Connection& connection, const char* name) {
  auto statement = connection.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(std::string_view(name));
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  return *row;
}

// The schema steps run in one transaction: one journal commit instead of one per
// statement, and a failure part-way leaves the file as it was. The column
// additions fail when the column exists; only that statement is undone.
StoreResult<void> migrate(Connection& connection) {
  auto transaction = Transaction::begin(connection);
  if (!transaction) return std::unexpected(transaction.error());
  if (auto done = connection.execute(kBaseTables); !done) return done;
  for (const char* sql : kIssueColumnMigrations) {
    (void)connection.execute(sql);
  }
  if (!has_table(connection, "issues_search")) {
    if (auto done = connection.execute(kIssueSearchIndex); !done) return done;
  }
  if (auto done = connection.execute(kIssueSearchTriggers); !done) return done;
  if (auto done = connection.execute(kSettingsTable); !done) return done;
  if (timer_keys_not_null(connection)) {
    if (auto done = connection.execute(kTimerRebuild); !done) return done;
  }
  (void)connection.execute("ALTER TABLE active_timer ADD COLUMN comment TEXT");
  if (auto done = connection.execute(kWorklogTables); !done) return done;
  (void)connection.execute("ALTER TABLE pending_writes ADD COLUMN next_attempt_ms INTEGER");
  // When the write was first claimed for sending: a worklog Jira made before
  // then cannot be this write's own.
  (void)connection.execute("ALTER TABLE pending_writes ADD COLUMN first_attempt_ms INTEGER");
  // What a create or move sent on its first try, kept beside the values later
  // edits write: the worklog that try may have made is known by them. A store
  // from before holds, for a write tried already, the values it was tried with.
  if (connection.execute("ALTER TABLE pending_writes ADD COLUMN tried_started_at_ms INTEGER")) {
    (void)connection.execute("ALTER TABLE pending_writes ADD COLUMN tried_duration_sec INTEGER");
    (void)connection.execute("ALTER TABLE pending_writes ADD COLUMN tried_comment TEXT");
    if (auto done = connection.execute(
            "UPDATE pending_writes SET tried_started_at_ms=started_at_ms, tried_duration_sec=duration_sec, "
            "tried_comment=comment WHERE first_attempt_ms IS NOT NULL");
        !done) {
      return done;
    }
  }
  // Worklogs whose comment the store does not know. An earlier version stored
  // an edit given no comment as NULL, so a NULL comment of a worklog Jira has
  // may hide one: when the list is made, such rows are listed until a fetch
  // brings Jira's copy, and a move of one reads the comment from Jira first.
  if (auto exists = table_exists(connection, "worklog_comment_unknown"); !exists) {
    return std::unexpected(exists.error());
  } else if (!*exists) {
    if (auto done = connection.execute(
            "CREATE TABLE worklog_comment_unknown (worklog_id TEXT PRIMARY KEY);"
            "INSERT INTO worklog_comment_unknown (worklog_id) SELECT worklog_id FROM worklogs "
            "WHERE comment IS NULL AND sync_state <> 'pending_create';");
        !done) {
      return done;
    }
  }
  if (auto done = create_kept_drafts_table(connection); !done) return done;
  return transaction->commit();
}

// SQLite creates the database file 0644 less the umask (0777 under umask 0) and
// gives its journal files the database file's mode: the file is created 0600
// first, and a looser file or journal left by an earlier version is tightened.
// Only the group and other bits are taken away: a file its owner made read-only
// stays read-only (and is reported as such at start-up).
void make_private(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (st.st_mode & 0077) != 0) (void)::fchmod(fd, st.st_mode & 0700);
}

void make_private_files(const std::string& database) {
  const int fd = ::open(database.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    make_private(fd);
    ::close(fd);
  }
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    const std::string side = database + suffix;
    const int side_fd = ::open(side.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (side_fd < 0) continue;
    make_private(side_fd);
    ::close(side_fd);
  }
}

}  // namespace

// ---- Connection ----

ChangeMark Connection::change_mark() {
  ChangeMark mark;
  mark.own_changes = sqlite3_total_changes64(handle_);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(handle_, "PRAGMA data_version", -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW)
    mark.data_version = sqlite3_column_int64(statement, 0);
  sqlite3_finalize(statement);
  return mark;
}

// ---- Statement ----

Statement::Statement(Connection& connection, sqlite3_stmt* statement)
    : connection_(&connection), statement_(statement) {}

Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_),
      statement_(std::exchange(other.statement_, nullptr)),
      bind_error_(std::move(other.bind_error_)) {}

Statement::~Statement() {
  if (statement_ != nullptr) sqlite3_finalize(statement_);
}

namespace {
void keep_first(std::optional<StoreError>& slot, Connection& connection, int code) {
  if (code != SQLITE_OK && !slot) slot = connection.last_error(code);
}
}  // namespace

Statement& Statement::bind(int index, std::int64_t value) {
  keep_first(bind_error_, *connection_, sqlite3_bind_int64(statement_, index, value));
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  keep_first(
      bind_error_, *connection_,
      sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, std::string_view(*value)) : bind_null(index);
}

Statement& Statement::bind(int index, const std::optional<std::int64_t>& value) {
  return value ? bind(index, *value) : bind_null(index);
}

Statement& Statement::bind_null(int index) {
  keep_first(bind_error_, *connection_, sqlite3_bind_null(statement_, index));
  return *this;
}

StoreResult<bool> Statement::step() {
  if (bind_error_) return std::unexpected(*bind_error_);
  const int code = sqlite3_step(statement_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  return std::unexpected(connection_->last_error(code));
}

StoreResult<std::int64_t> Statement::run() {
  while (true) {
    auto row = step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
  }
  return sqlite3_changes64(connection_->handle_);
}

void Statement::reset() {
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
  bind_error_.reset();
}

StoreError Statement::column_type_error(int column, const char* wanted) const {
  const char* name = sqlite3_column_name(statement_, column);
  std::string message =
      "Invalid column type " + std::string(type_name(sqlite3_column_type(statement_, column))) +
      " at index " + std::to_string(column) + " (" + (name != nullptr ? name : "?") + "), expected " + wanted;
  return StoreError{StoreErrorKind::sqlite, SQLITE_MISMATCH, std::move(message)};
}

StoreResult<std::string> Statement::text(int column) const {
  if (sqlite3_column_type(statement_, column) != SQLITE_TEXT) {
    return std::unexpected(column_type_error(column, "text"));
  }
  const auto* bytes = sqlite3_column_text(statement_, column);
  const int size = sqlite3_column_bytes(statement_, column);
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

StoreResult<std::optional<std::string>> Statement::optional_text(int column) const {
  if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::optional<std::string>{};
  auto value = text(column);
  if (!value) return std::unexpected(value.error());
  return std::optional<std::string>(std::move(*value));
}

StoreResult<std::int64_t> Statement::int64(int column) const {
  if (sqlite3_column_type(statement_, column) != SQLITE_INTEGER) {
    return std::unexpected(column_type_error(column, "an integer"));
  }
  return static_cast<std::int64_t>(sqlite3_column_int64(statement_, column));
}

StoreResult<std::optional<std::int64_t>> Statement::optional_int64(int column) const {
  if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::optional<std::int64_t>{};
  auto value = int64(column);
  if (!value) return std::unexpected(value.error());
  return std::optional<std::int64_t>(*value);
}

namespace {

template <class Kind, class Parse>
StoreResult<Kind> read_kind(const Statement& statement, int column, const char* what, Parse parse) {
  auto text = statement.text(column);
  if (!text) return std::unexpected(text.error());
  if (auto kind = parse(*text)) return *kind;
  return std::unexpected(
      StoreError{StoreErrorKind::bad_value, 0, std::string("unknown ") + what + " '" + *text + "'"});
}

}  // namespace

StoreResult<WriteStatus> Statement::write_status(int column) const {
  return read_kind<WriteStatus>(*this, column, "write status", parse_write_status);
}

StoreResult<SyncState> Statement::sync_state(int column) const {
  return read_kind<SyncState>(*this, column, "sync state", parse_sync_state);
}

StoreResult<ReadOp> Statement::write_op(int column) const {
  auto text = this->text(column);
  if (!text) return std::unexpected(text.error());
  if (auto op = parse_write_op(*text)) return ReadOp(*op);
  return ReadOp(std::unexpect, std::move(*text));
}

int Statement::column_count() const { return sqlite3_column_count(statement_); }

// ---- Connection ----

StoreResult<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  const int code = sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
  if (code != SQLITE_OK) {
    if (statement != nullptr) sqlite3_finalize(statement);
    return std::unexpected(last_error(code));
  }
  return Statement(*this, statement);
}

StoreResult<void> Connection::execute(std::string_view sql) {
  const std::string text(sql);
  const int code = sqlite3_exec(handle_, text.c_str(), nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) return std::unexpected(last_error(code));
  return {};
}

bool Connection::in_transaction() const { return sqlite3_get_autocommit(handle_) == 0; }

StoreError Connection::last_error(int code) const {
  const int extended = sqlite3_extended_errcode(handle_);
  return engine_error(handle_, extended != SQLITE_OK ? extended : code);
}

// ---- Transaction ----

StoreResult<Transaction> Transaction::begin(Connection& connection) {
  if (auto done = connection.execute("BEGIN DEFERRED"); !done) return std::unexpected(done.error());
  return Transaction(connection);
}

Transaction::Transaction(Transaction&& other) noexcept
    : connection_(other.connection_), done_(std::exchange(other.done_, true)) {}

Transaction::~Transaction() {
  if (!done_ && connection_->in_transaction()) {
    // A failed rollback leaves nothing better to do; the caller already has its error.
    (void)connection_->execute("ROLLBACK");
  }
}

StoreResult<void> Transaction::commit() {
  auto done = connection_->execute("COMMIT");
  if (done) done_ = true;
  return done;
}

// ---- Database ----

Database::Database(sqlite3* handle, const platform::Clock* clock)
    : handle_(handle), clock_(clock), connection_(handle, clock) {}

Database::~Database() { sqlite3_close_v2(handle_); }

LockedConnection Database::lock() { return LockedConnection(std::unique_lock(mutex_), connection_); }

StoreResult<void> check_writable(Database& db) {
  auto connection = db.lock();
  // A write that is rolled back: it needs the file and its folder (for the
  // journal) to be writable, and leaves nothing behind.
  auto transaction = Transaction::begin(*connection);
  if (!transaction) return std::unexpected(transaction.error());
  return (*connection).execute("INSERT OR REPLACE INTO app_settings (key, value) VALUES ('write-check', '')");
}

std::filesystem::path default_database_path(const platform::EnvLookup& env) {
  const auto base = platform::roaming_app_data_dir(env).value_or(std::filesystem::path("."));
  return base / "com.hourlens.app" / "hourlens.db";
}

StoreResult<std::shared_ptr<Database>> open_database(const std::filesystem::path& path,
                                                     const platform::Clock* clock) {
  if (clock == nullptr) clock = &platform::system_clock();
  std::error_code ec;
  // An absolute path never starts with "file:", so SQLite takes it as a plain
  // file name even though URI names are enabled.
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  if (ec) {
    return std::unexpected(
        StoreError{StoreErrorKind::bad_path, 0, "cannot resolve database path: " + ec.message()});
  }
  const std::string name = full.string();
  if (name.find('\0') != std::string::npos || !platform::is_valid_utf8(name)) {
    return std::unexpected(
        StoreError{StoreErrorKind::bad_path, 0, "database path is not valid UTF-8 without NUL"});
  }
  if (full.has_parent_path()) {
    const bool existed = std::filesystem::exists(full.parent_path(), ec);
    std::filesystem::create_directories(full.parent_path(), ec);
    if (ec) {
      return std::unexpected(
          StoreError{StoreErrorKind::io, ec.value(),
                     "cannot create data folder " + full.parent_path().string() + ": " + ec.message()});
    }
    // A folder made here holds only the user's data; one that existed is not
    // ours to change (the shell tightens its own data folder).
    if (!existed) (void)::chmod(full.parent_path().c_str(), 0700);
  }
  make_private_files(name);
  sqlite3* handle = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int code = sqlite3_open_v2(name.c_str(), &handle, flags, nullptr);
  if (code != SQLITE_OK) {
    StoreError error = engine_error(handle, code);
    sqlite3_close_v2(handle);
    return std::unexpected(std::move(error));
  }
  sqlite3_extended_result_codes(handle, 1);
  sqlite3_busy_timeout(handle, 5000);
  // A replacing upsert fires the delete triggers that keep the search index.
  sqlite3_exec(handle, "PRAGMA recursive_triggers = ON", nullptr, nullptr, nullptr);
  std::shared_ptr<Database> db(new Database(handle, clock));
  {
    auto connection = db->lock();
    if (auto done = migrate(*connection); !done) return std::unexpected(done.error());
  }
  return db;
}

StoreResult<void> clear_cache(Database& db) {
  static constexpr const char* kDeletes[] = {
      "DELETE FROM issues",
      "DELETE FROM recent_worklogs",
      "DELETE FROM active_timer",
      "DELETE FROM worklogs",
      "DELETE FROM worklog_ranges",
      "DELETE FROM worklog_comment_unknown",
      "DELETE FROM pending_writes",
      "DELETE FROM app_settings WHERE key LIKE 'wl_issue_covered:%' OR key IN ('wl_temp_seq', "
      "'wl_op_seq', 'account_id', 'user_display_name', 'user_avatar', 'pending_writes_held')",
  };
  auto connection = db.lock();
  auto transaction = Transaction::begin(*connection);
  if (!transaction) return std::unexpected(transaction.error());
  for (const char* sql : kDeletes) {
    if (auto done = connection->execute(sql); !done) return done;
  }
  if (auto done = detail::apply_issue_search_queue(*connection); !done) return done;
  return transaction->commit();
}

}  // namespace quillo::cache
