/*
 * Opens database files in several starting states and checks the schema that results and the rows
 * that survive. Tests on the store fixture begin with a current file that the fixture has already
 * opened. The migration tests first shape a file in an older layout over a raw SQLite connection,
 * close it, and then let open_database bring it up to date. The path tests check where the file
 * lands, and the last tests check what clear_cache removes and that a failure undoes it.
 */
#include <sqlite3.h>

#include <cstdlib>
#include <fstream>

#include "store_fixture.h"

namespace quillo::cache::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsSupersetOf;

class SchemaTest : public StoreTest {};

// The whole schema as SQLite keeps it, for comparing two opens.
std::vector<std::string> schema_of(StoreTest& test) {
  // Each object's SQL text is part of its row, so a table rebuilt with other columns shows up as
  // well as one added or dropped. The ordering makes two results comparable as plain vectors.
  return test.rows("SELECT type, name, sql FROM sqlite_master ORDER BY type, name");
}

TEST_F(SchemaTest, new_file_has_every_table_and_index) {
  EXPECT_TRUE(std::filesystem::exists(path()));
  // FTS5 makes the _config, _data, _docsize and _idx tables itself as the storage of
  // issues_search. They appear here because sqlite_master lists them like ordinary tables.
  EXPECT_THAT(rows("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' "
                   "ORDER BY name"),
              ElementsAre("active_timer", "app_settings", "issues", "issues_search", "issues_search_config",
                          "issues_search_data", "issues_search_docsize", "issues_search_idx",
                          "issues_search_queue", "kept_drafts", "pending_writes", "recent_worklogs",
                          "worklog_comment_unknown", "worklog_ranges", "worklogs"));
  // The name prefix leaves out the sqlite_autoindex_ entries that SQLite makes for primary keys
  // and unique columns.
  EXPECT_THAT(
      rows("SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%' ORDER BY name"),
      ElementsAre("idx_issues_search_queue", "idx_issues_updated", "idx_pending_local", "idx_pending_status",
                  "idx_pending_worklog", "idx_recent_logged_at", "idx_worklogs_issue", "idx_worklogs_key",
                  "idx_worklogs_started", "idx_worklogs_state"));
  // NOTNULL is an operator in SQLite, so the column name needs its quotes. Only started_at is
  // required, which lets a timer be stored without an issue.
  EXPECT_THAT(rows("SELECT name, \"notnull\" FROM pragma_table_info('active_timer') ORDER BY cid"),
              ElementsAre("id|0", "issue_key|0", "issue_id|0", "started_at|1", "comment|0"));
  EXPECT_EQ(rows("SELECT name FROM pragma_table_info('issues')").size(), 17u);
  // Twenty of its own and what a create's first try sent (start, duration, comment).
  EXPECT_EQ(rows("SELECT name FROM pragma_table_info('pending_writes')").size(), 23u);
  EXPECT_EQ(rows("SELECT name FROM pragma_table_info('worklogs')").size(), 10u);
}

// A file from before the search index gets it on open, holding the issues
// cached then; the search finds them through it.
TEST_F(SchemaTest, open_indexes_the_issues_of_an_older_file) {
  // The triggers go as well, so the rows inserted next reach issues without being indexed on the
  // way.
  exec(
      "DROP TRIGGER issues_search_insert; DROP TRIGGER issues_search_delete; DROP TRIGGER "
      "issues_search_update; DROP TABLE issues_search; DROP INDEX idx_issues_updated");
  // The recursion yields i from 0 to 4999, which makes 5000 keys from OLD-0 to OLD-4999.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4999) "
      "INSERT INTO issues (issue_key, issue_id, summary, updated_at) SELECT 'OLD-' || i, i, 'cached before', "
      "1 "
      "FROM n");
  // The fixture gives up its handle first, so the file is opened afresh and not beside the earlier
  // connection.
  db_.reset();
  auto again = open_database(path(), &clock_);
  ASSERT_TRUE(again.has_value()) << to_string(again.error());
  // rows, one and db all go through db_, so the reopened store has to be put there before the
  // checks.
  db_ = std::move(*again);
  // MATCH is answered from the index, so 5000 means that the open indexed every row inserted while
  // there was none. The inner quotes make the text a phrase; a bare hyphen would be read as query
  // syntax.
  EXPECT_EQ(one("SELECT COUNT(*) FROM issues_search WHERE issues_search MATCH '\"OLD-\"'"), "5000");
  auto found = search_cached_issues(db(), "OLD-499");
  ASSERT_TRUE(found.has_value());
  // OLD-499 itself and the ten keys OLD-4990 to OLD-4999 contain the text, which makes 11.
  EXPECT_EQ(found->size(), 11u);
}

TEST_F(SchemaTest, second_open_changes_nothing) {
  // A row is stored before the second open so that a table dropped and made again would be noticed
  // by its loss, even if the schema text stayed the same.
  exec(
      "INSERT INTO active_timer (id, issue_key, issue_id, started_at, comment) VALUES (1, 'A-1', '10', 5, "
      "'c')");
  const auto before = schema_of(*this);
  db_.reset();
  auto again = open_database(path(), &clock_);
  ASSERT_TRUE(again.has_value()) << to_string(again.error());
  db_ = std::move(*again);
  EXPECT_EQ(schema_of(*this), before);
  EXPECT_EQ(one("SELECT issue_key, issue_id, started_at, comment FROM active_timer"), "A-1|10|5|c");
}

// Runs SQL on a database file with a connection of its own, as an earlier
// version of the program would have written it.
void write_as_earlier_version(const std::filesystem::path& file, const char* sql) {
  sqlite3* raw = nullptr;
  // An ASSERT leaves only this function, not the calling test, and it needs the function to return
  // void.
  ASSERT_EQ(sqlite3_open(file.string().c_str(), &raw), SQLITE_OK);
  // sqlite3_exec runs the statements in order and stops at the first that fails, so the inserts
  // must follow the statements that shape their tables.
  EXPECT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
  // Closing here ends the raw connection before the caller hands the file to open_database.
  sqlite3_close(raw);
}

// A file written before the migrations existed: four issue columns, a timer with
// NOT NULL keys and no comment, no worklog tables.
TEST(SchemaMigrationTest, older_layout_migrates_and_keeps_its_rows) {
  quillo::testing::TempDir dir;
  quillo::testing::ManualClock clock;
  const auto file = dir.path() / "old.db";
  // The inserts name no columns, so their values must follow the order in which the tables above
  // declare them.
  write_as_earlier_version(file,
                           "CREATE TABLE issues (issue_key TEXT PRIMARY KEY, issue_id TEXT NOT NULL,"
                           " summary TEXT NOT NULL, updated_at INTEGER NOT NULL);"
                           "CREATE TABLE active_timer (id INTEGER PRIMARY KEY CHECK (id = 1),"
                           " issue_key TEXT NOT NULL, issue_id TEXT NOT NULL, started_at INTEGER NOT NULL);"
                           "INSERT INTO issues VALUES ('ABC-1', '100', 'Old one', 42);"
                           "INSERT INTO active_timer VALUES (1, 'ABC-1', '100', 1234);");
  auto db = open_database(file, &clock);
  ASSERT_TRUE(db.has_value()) << to_string(db.error());

  auto timer = load_active_timer(**db);
  ASSERT_TRUE(timer.has_value());
  // The old timer table had no comment column, so the migrated row reads it as null while the
  // other three values are carried over.
  EXPECT_EQ(*timer, (ActiveTimerRow{"ABC-1", "100", 1234, std::nullopt}));
  auto issue = get_issue_by_key(**db, "ABC-1");
  // The outer value says that the read worked, the inner one that a row with this key exists. Both
  // are needed before the row is used.
  ASSERT_TRUE(issue.has_value() && issue->has_value());
  EXPECT_EQ((*issue)->summary, "Old one");
  EXPECT_EQ((*issue)->updated_at, 42);
  EXPECT_FALSE((*issue)->status_category.has_value());
  // The new layout works: a timer without an issue can be stored.
  EXPECT_TRUE(save_active_timer(**db, std::nullopt, std::nullopt, 7, "x").has_value());
  // The file was written with two tables only, so this read succeeds only if the open also added
  // what it needs.
  EXPECT_TRUE(pending_write_counts(**db).has_value());
}

// A file of the version before the first-try columns and the list of unknown
// comments: a write tried already gets what it was tried with, an untried one
// nothing; a worklog Jira has with no comment counts as one whose comment is
// not known (that version stored an edit given none as NULL).
TEST(SchemaMigrationTest, earlier_writes_and_comments_are_known_for_what_they_are) {
  quillo::testing::TempDir dir;
  quillo::testing::ManualClock clock;
  const auto file = dir.path() / "earlier.db";
  // This open builds the current layout. Its result is a temporary that is gone at the end of the
  // statement, so no handle is kept while the raw connection alters the file.
  ASSERT_TRUE(open_database(file, &clock).has_value());
  // Taking the newer table and the three tried_ columns away again turns the current layout into
  // the earlier one. The rows go in afterwards, so the migration has to fill in those parts for
  // them.
  write_as_earlier_version(
      file,
      "DROP TABLE worklog_comment_unknown;"
      "ALTER TABLE pending_writes DROP COLUMN tried_started_at_ms;"
      "ALTER TABLE pending_writes DROP COLUMN tried_duration_sec;"
      "ALTER TABLE pending_writes DROP COLUMN tried_comment;"
      "INSERT INTO worklogs (worklog_id, issue_id, issue_key, author_account_id, "
      "started_at_ms, duration_sec, comment, updated_at_ms, sync_state) VALUES "
      "('1', '10', 'A-1', 'acc', 5, 60, NULL, 5, 'synced'),"
      "('2', '10', 'A-1', 'acc', 5, 60, 'said', 5, 'synced'),"
      "('3', '10', 'A-1', 'acc', 5, 60, NULL, 5, 'pending_update'),"
      "('tmp_1', '10', 'A-1', 'acc', 5, 60, NULL, 5, 'pending_create');"
      "INSERT INTO pending_writes (op, idempotency_key, local_worklog_id, started_at_ms, "
      "duration_sec, comment, attempts, first_attempt_ms, created_at_ms, updated_at_ms) "
      "VALUES ('create', 'tmp_1:create:0', 'tmp_1', 7, 60, 'tried', 1, 9, 1, 1),"
      "('create', 'tmp_2:create:0', 'tmp_2', 8, 90, 'untried', 0, NULL, 1, 1);");
  auto db = open_database(file, &clock);
  ASSERT_TRUE(db.has_value()) << to_string(db.error());
  // pending_writes was empty, so the two inserted writes have the ids 1 and 2 in the order they
  // were written.
  auto first = first_try_of(**db, 1);
  ASSERT_TRUE(first.has_value() && first->has_value());
  // The write has attempts 1, so its own start, duration and comment (7, 60, 'tried') were taken
  // over as the first try.
  EXPECT_EQ((*first)->started_at_ms, 7);
  EXPECT_EQ((*first)->duration_sec, 60);
  EXPECT_EQ((*first)->comment, "tried");
  auto untried = first_try_of(**db, 2);
  ASSERT_TRUE(untried.has_value());
  // With attempts 0 and no first_attempt_ms, the values 8, 90 and 'untried' must not be passed off
  // as something already sent.
  EXPECT_FALSE(untried->has_value());
  // This test has no fixture and so no rows helper; it locks the connection and steps the
  // statement by hand.
  auto connection = (*db)->lock();
  // The sorted inner query feeds group_concat in id order, which gives one text to compare.
  auto statement = connection->prepare(
      "SELECT group_concat(worklog_id, ',') FROM "
      "(SELECT worklog_id FROM worklog_comment_unknown ORDER BY worklog_id)");
  ASSERT_TRUE(statement.has_value());
  // value_or(false) makes an error and a missing row fail in the same way.
  ASSERT_TRUE(statement->step().value_or(false));
  // Worklogs 1 and 3 exist remotely and have a NULL comment. Worklog 2 has a text, and tmp_1 is
  // still a pending create, so its NULL is known to mean no comment.
  EXPECT_EQ(statement->text(0).value_or(""), "1,3");
}

TEST(SchemaPathTest, folder_that_cannot_be_created_is_an_error) {
  quillo::testing::TempDir dir;
  // A regular file stands where a folder is needed, so nothing can be created below it.
  std::ofstream(dir.path() / "plain-file") << "x";
  auto db = open_database(dir.path() / "plain-file" / "sub" / "hourlens.db");
  ASSERT_FALSE(db.has_value());
  // The kind is io and not sqlite, which lets callers tell a folder problem from a database one.
  EXPECT_EQ(db.error().kind, StoreErrorKind::io);
}

TEST(SchemaPathTest, missing_folders_are_created) {
  quillo::testing::TempDir dir;
  // SQLite creates a missing file but no folders, so open_database has to make both levels itself.
  auto db = open_database(dir.path() / "a" / "b" / "hourlens.db");
  ASSERT_TRUE(db.has_value()) << to_string(db.error());
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "a" / "b" / "hourlens.db"));
}

// A relative name that looks like a URI must still name a plain file.
TEST(SchemaPathTest, uri_looking_name_cannot_redirect_the_file) {
  quillo::testing::TempDir dir;
  const auto old = std::filesystem::current_path();
  // The name is relative, so the working directory decides where the file lands.
  std::filesystem::current_path(dir.path());
  auto db = open_database("file:elsewhere.db?mode=memory");
  // The directory is process-wide. It is put back before the first ASSERT, which could otherwise
  // return early and leave later tests in the temporary folder.
  std::filesystem::current_path(old);
  ASSERT_TRUE(db.has_value()) << to_string(db.error());
  // Read as a URI, mode=memory would leave no file at all. Finding one under the whole literal
  // text, query part included, shows that the name was taken as a path.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "file:elsewhere.db?mode=memory"));
}

struct PathCase {
  // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
  // underscores.
  const char* name;
  const char* xdg_data_home;  // null: unset
  const char* home;           // null: unset
  const char* expected;
};
// GoogleTest finds this by argument lookup, so it has to stay in the namespace of the struct.
// Without it a failure would print raw bytes.
void PrintTo(const PathCase& row, std::ostream* out) { *out << row.name; }

class DefaultPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(DefaultPathTest, follows_the_data_folder) {
  const PathCase& c = GetParam();
  const char* saved_xdg = std::getenv("XDG_DATA_HOME");
  const char* saved_home = std::getenv("HOME");
  // setenv and unsetenv may invalidate what getenv returned, so the texts are copied first.
  // Afterwards the old pointers are only tested for null, to tell an unset variable from an empty
  // one.
  const std::string keep_xdg = saved_xdg ? saved_xdg : "";
  const std::string keep_home = saved_home ? saved_home : "";
  c.xdg_data_home ? setenv("XDG_DATA_HOME", c.xdg_data_home, 1) : unsetenv("XDG_DATA_HOME");
  c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
  // The result is kept and the environment restored before the check, so a failing case does not
  // affect the next.
  const auto got = default_database_path();
  saved_xdg ? setenv("XDG_DATA_HOME", keep_xdg.c_str(), 1) : unsetenv("XDG_DATA_HOME");
  saved_home ? setenv("HOME", keep_home.c_str(), 1) : unsetenv("HOME");
  EXPECT_EQ(got, std::filesystem::path(c.expected));
}

// Paths compare element by element without being resolved, so the leading "./" in the last case is
// part of what is expected. A relative "rel" is passed over in favour of HOME.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultPathTest,
    ::testing::Values(
        PathCase{"XdgDataHome", "/x/data", "/home/u", "/x/data/com.hourlens.app/hourlens.db"},
        PathCase{"HomeFallback", nullptr, "/home/u", "/home/u/.local/share/com.hourlens.app/hourlens.db"},
        PathCase{"RelativeXdgIgnored", "rel", "/home/u", "/home/u/.local/share/com.hourlens.app/hourlens.db"},
        PathCase{"NothingKnownUsesWorkingDir", nullptr, nullptr, "./com.hourlens.app/hourlens.db"}),
    [](const auto& tpi) { return std::string(tpi.param.name); });

TEST_F(SchemaTest, clear_cache_keeps_global_settings_and_drops_user_data) {
  exec("INSERT INTO issues (issue_key, issue_id, summary, updated_at) VALUES ('A-1', '1', 's', 1)");
  // Five keys go in and two are expected to stay: the goal and the sync time. The coverage marker,
  // the account and the counter belong to the cached user data.
  exec(
      "INSERT INTO app_settings VALUES ('daily-hours-goal', '8'), ('wl_issue_covered:A-1', '5'),"
      " ('account_id', 'acc'), ('last_synced_at', '9'), ('wl_temp_seq', '3')");
  // Puts rows into worklogs and pending_writes, so that the zero counts below mean something was
  // deleted.
  ASSERT_TRUE(create_worklog_offline(db(), "acc", "1", "A-1", 0, 60, std::nullopt).has_value());
  ASSERT_TRUE(clear_cache(db()).has_value());
  // The list is exact, so a key that the offline create added and the clearing missed would fail
  // here too.
  EXPECT_THAT(rows("SELECT key FROM app_settings ORDER BY key"),
              ElementsAre("daily-hours-goal", "last_synced_at"));
  EXPECT_EQ(one("SELECT COUNT(*) FROM issues"), "0");
  EXPECT_EQ(one("SELECT COUNT(*) FROM worklogs"), "0");
  EXPECT_EQ(one("SELECT COUNT(*) FROM pending_writes"), "0");
}

// A failing delete inside the clearing leaves every table as it was.
TEST_F(SchemaTest, clear_cache_is_all_or_nothing) {
  exec("INSERT INTO issues (issue_key, issue_id, summary, updated_at) VALUES ('A-1', '1', 's', 1)");
  exec("CREATE TRIGGER refuse BEFORE DELETE ON worklog_ranges BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // A row trigger fires only when there is a row to delete. Without this one the clearing would
  // never meet the refusal.
  exec("INSERT INTO worklog_ranges VALUES ('2024-01-01', '2024-01-02', 1)");
  auto cleared = clear_cache(db());
  ASSERT_FALSE(cleared.has_value());
  EXPECT_EQ(cleared.error().kind, StoreErrorKind::sqlite);
  // The text given to RAISE has to come through in the error, so the cause can be read from it.
  EXPECT_NE(to_string(cleared.error()).find("refused"), std::string::npos);
  EXPECT_EQ(one("SELECT COUNT(*) FROM issues"), "1");
}

}  // namespace
}  // namespace quillo::cache::testing
