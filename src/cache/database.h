#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "cache/error.h"
#include "cache/stored_kinds.h"
#include "platform/clock.h"
#include "platform/env_folders.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quillo::cache {

template <class T>
using StoreResult = std::expected<T, StoreError>;

class Connection;

// One prepared statement. Binding errors are kept and reported by the first
// step, so call sites can bind a list of values without checking each one.
// `bind_all(a, b, c)` binds "?1", "?2", "?3" in order; an empty optional (or
// std::nullopt) binds NULL and a kind binds its stored text.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1, as in "?1".
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const std::optional<std::string>& value);
  Statement& bind(int index, const std::optional<std::int64_t>& value);
  Statement& bind(int index, std::nullopt_t) { return bind_null(index); }
  Statement& bind(int index, WriteOp value) { return bind(index, to_text(value)); }
  Statement& bind(int index, WriteStatus value) { return bind(index, to_text(value)); }
  Statement& bind(int index, SyncState value) { return bind(index, to_text(value)); }
  Statement& bind_null(int index);

  template <class... Values>
  Statement& bind_all(const Values&... values) {
    int index = 0;
    (bind(++index, values), ...);
    return *this;
  }

  // Advances once: true when a row is ready, false when the statement is done.
  StoreResult<bool> step();
  // Steps to the end and answers the number of rows the statement changed.
  StoreResult<std::int64_t> run();
  // Rewinds so the statement can run again with new bindings.
  void reset();

  // Column reads check the stored type: a NULL or a value of another type in a
  // required column is an error, as is a non-NULL value of the wrong type in an
  // optional one.
  StoreResult<std::string> text(int column) const;
  StoreResult<std::optional<std::string>> optional_text(int column) const;
  StoreResult<std::int64_t> int64(int column) const;
  StoreResult<std::optional<std::int64_t>> optional_int64(int column) const;
  // A kind column: a text this version does not know is an error.
  StoreResult<WriteStatus> write_status(int column) const;
  StoreResult<SyncState> sync_state(int column) const;
  // The op column: an unknown op is kept as the value's error (see ReadOp).
  StoreResult<ReadOp> write_op(int column) const;
  // Number of columns a row of this statement has.
  int column_count() const;

 private:
  friend class Connection;
  Statement(Connection& connection, sqlite3_stmt* statement);
  StoreError column_type_error(int column, const char* wanted) const;

  Connection* connection_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
  std::optional<StoreError> bind_error_;
};

// What a connection has seen written: the rows it changed itself and the
// file's data version (moved by other connections' commits).
struct ChangeMark {
  std::int64_t own_changes = 0;
  std::int64_t data_version = 0;
  bool operator==(const ChangeMark&) const = default;
};

// The SQLite connection as seen while its lock is held. Only reachable through
// Database::lock(), so every use is serialised.
class Connection {
 public:
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  StoreResult<Statement> prepare(std::string_view sql);
  // Runs one or several statements without parameters.
  StoreResult<void> execute(std::string_view sql);
  // Whether a transaction is open on the connection.
  bool in_transaction() const;
  std::int64_t now_ms() const { return clock_->now_ms(); }
  const platform::Clock& clock() const { return *clock_; }

  // The engine's current error as a store error.
  StoreError last_error(int code) const;
  // Changes with every write to the file, by this connection or another.
  ChangeMark change_mark();

 private:
  friend class Database;
  friend class Statement;
  Connection(sqlite3* handle, const platform::Clock* clock) : handle_(handle), clock_(clock) {}
  sqlite3* handle_;
  const platform::Clock* clock_;
};

// "BEGIN DEFERRED" on construction; "ROLLBACK" in the destructor unless committed.
class Transaction {
 public:
  static StoreResult<Transaction> begin(Connection& connection);
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  StoreResult<void> commit();

 private:
  explicit Transaction(Connection& connection) : connection_(&connection) {}
  Connection* connection_;
  bool done_ = false;
};

// The connection while the lock is held; unlocks when it goes out of scope.
class LockedConnection {
 public:
  Connection& operator*() const { return *connection_; }
  Connection* operator->() const { return connection_; }

 private:
  friend class Database;
  LockedConnection(std::unique_lock<std::mutex> lock, Connection& connection)
      : lock_(std::move(lock)), connection_(&connection) {}
  std::unique_lock<std::mutex> lock_;
  Connection* connection_;
};

// The one connection to the database file behind one mutex, shared by every
// subsystem (registered as an application state at start-up).
class Database {
 public:
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Blocks until this thread holds the connection.
  LockedConnection lock();
  // The clock the store reads "now" from.
  const platform::Clock& clock() const { return *clock_; }

  // How many edits of worklogs were stored. Each edit raises it while it holds
  // the connection, so a count read before a claim is never ahead of the edits
  // that claim saw.
  std::uint64_t edit_count() const { return edits_.load(); }
  void count_edit() { edits_.fetch_add(1); }

 private:
  friend StoreResult<std::shared_ptr<Database>> open_database(const std::filesystem::path&,
                                                              const platform::Clock*);
  Database(sqlite3* handle, const platform::Clock* clock);

  std::mutex mutex_;
  sqlite3* handle_;
  const platform::Clock* clock_;
  std::atomic<std::uint64_t> edits_{0};
  Connection connection_;
};

// Where the database file lives: com.hourlens.app/hourlens.db inside the user's
// roaming application data folder; "." when there is none.
std::filesystem::path default_database_path(const platform::EnvLookup& env = platform::process_env());

// Creates the file's folder (0700) when missing, opens (creating) the file 0600
// (and tightens it and its journal files to 0600 whatever the umask), and brings
// the schema to its current layout. Running it again on a current file changes
// nothing. `clock` defaults to the system clock and must outlive the database.
StoreResult<std::shared_ptr<Database>> open_database(const std::filesystem::path& path,
                                                     const platform::Clock* clock = nullptr);

// Whether the store can be written: a read-only file or folder opens without
// complaint and then fails every write. Writes nothing (the test write is rolled back).
StoreResult<void> check_writable(Database& db);

// Empties the per-user data (issues, recent issues, timer, worklogs, ranges,
// pending writes and the per-user settings) in one transaction: either all of it
// is gone or nothing is.
StoreResult<void> clear_cache(Database& db);

}  // namespace quillo::cache
