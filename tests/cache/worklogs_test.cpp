/*
 * Checks how fetched worklogs are merged with local rows and how the lists read them back.
 * replace_synced_worklogs works on one issue at a time: it overwrites synced rows, leaves rows
 * with local changes alone and drops synced rows that the fetch no longer has, once they are old
 * enough. Most rows are inserted with raw SQL so that each test controls sync_state and
 * updated_at_ms, the two columns these rules depend on.
 */
#include "store_fixture.h"

namespace quillo::cache::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

class WorklogsTest : public StoreTest {
 protected:
  // Issue, author and duration are fixed, so tests vary only what they are about. The issue id
  // "10" has to match the one passed to replace_synced_worklogs.
  static FetchedWorklog fetched(const std::string& id, std::int64_t start = 0,
                                std::optional<std::string> comment = std::nullopt) {
    return FetchedWorklog{id, "10", "A-1", "acc", start, 60, std::move(comment)};
  }
  std::vector<std::string> listed() {
    return rows("SELECT worklog_id, sync_state FROM worklogs ORDER BY worklog_id");
  }
};

TEST_F(WorklogsTest, replace_stores_fetched_rows_and_clears_client_id) {
  // The row has the same id as a fetched one but still carries the client id of its local
  // creation.
  exec("INSERT INTO worklogs VALUES ('500', 'tmp_1', '10', 'A-1', 'acc', 1, 60, NULL, 1, 'synced')");
  ASSERT_TRUE(replace_synced_worklogs(db(), "10", {fetched("500", 7, "hi"), fetched("501", 9)}).has_value());
  EXPECT_EQ(one("SELECT worklog_id, client_id, started_at_ms, comment, sync_state FROM worklogs WHERE "
                "worklog_id='500'"),
            "500|~|7|hi|synced");
  auto listed_rows = worklogs_for_issue_id(db(), "10");
  ASSERT_TRUE(listed_rows.has_value());
  ASSERT_EQ(listed_rows->size(), 2u);
  EXPECT_EQ(listed_rows->front().worklog_id, "501");  // newest start first
}

TEST_F(WorklogsTest, local_changes_win_over_the_fetch) {
  // The durations 111 and 222 differ from the 60 that every fetched worklog has, so an overwritten
  // row would be seen.
  exec(
      "INSERT INTO worklogs VALUES ('1', NULL, '10', 'A-1', 'acc', 1, 111, 'mine', 1, 'pending_update'),"
      " ('2', NULL, '10', 'A-1', 'acc', 1, 222, NULL, 1, 'pending_delete')");
  ASSERT_TRUE(replace_synced_worklogs(db(), "10", {fetched("1"), fetched("2")}).has_value());
  EXPECT_THAT(rows("SELECT worklog_id, duration_sec, sync_state FROM worklogs ORDER BY worklog_id"),
              ElementsAre("1|111|pending_update", "2|222|pending_delete"));
  // The hidden row is in no list.
  auto listed_rows = worklogs_for_issue_key(db(), "A-1");
  ASSERT_TRUE(listed_rows.has_value());
  ASSERT_EQ(listed_rows->size(), 1u);
  EXPECT_EQ(listed_rows->front().worklog_id, "1");
}

struct AgeCase {
  const char* name;
  // How long before the current time the row was last written.
  std::int64_t age_ms;
  bool survives;
};
void PrintTo(const AgeCase& row, std::ostream* out) { *out << row.name; }

class ReplaceAgeTest : public WorklogsTest, public ::testing::WithParamInterface<AgeCase> {};

TEST_P(ReplaceAgeTest, missing_synced_row_goes_only_when_older_than_a_minute) {
  // The manual clock stands still during the test, so the age of the row is exact.
  const std::int64_t now = clock_.now_ms();
  exec("INSERT INTO worklogs VALUES ('old', NULL, '10', 'A-1', 'acc', 1, 60, NULL, " +
       std::to_string(now - GetParam().age_ms) + ", 'synced')");
  // Both rows have an update time of 1 and are in neither list. The first survives because it is
  // not synced, the second because it belongs to another issue.
  exec("INSERT INTO worklogs VALUES ('mine', 'tmp_1', '10', 'A-1', 'acc', 1, 60, NULL, 1, 'pending_create')");
  exec("INSERT INTO worklogs VALUES ('other', NULL, '99', 'B-1', 'acc', 1, 60, NULL, 1, 'synced')");
  // The rule must hold for an empty fetch as well as for one with rows. The second round works on
  // what the first left behind.
  for (const auto& list : {std::vector<FetchedWorklog>{}, std::vector<FetchedWorklog>{fetched("new")}}) {
    ASSERT_TRUE(replace_synced_worklogs(db(), "10", list).has_value());
    EXPECT_EQ(one("SELECT COUNT(*) FROM worklogs WHERE worklog_id='old'"), GetParam().survives ? "1" : "0");
    EXPECT_EQ(one("SELECT COUNT(*) FROM worklogs WHERE worklog_id IN ('mine','other')"), "2");
  }
}

// The two ages lie one second to each side of the limit: 59,000 ms is kept, 61,000 ms is removed.
INSTANTIATE_TEST_SUITE_P(Cases, ReplaceAgeTest,
                         ::testing::Values(AgeCase{"WrittenFiftyNineSecondsAgo", 59'000, true},
                                           AgeCase{"WrittenSixtyOneSecondsAgo", 61'000, false}),
                         [](const auto& tpi) { return std::string(tpi.param.name); });

// A long fetched list used to need one host parameter per worklog.
TEST_F(WorklogsTest, replace_takes_lists_beyond_the_host_parameter_limit) {
  std::vector<FetchedWorklog> list;
  // 33,000 is just above 32,766, SQLite's usual default limit for parameters in one statement.
  for (int i = 0; i < 33'000; ++i) list.push_back(fetched("w" + std::to_string(i)));
  ASSERT_TRUE(replace_synced_worklogs(db(), "10", list).has_value());
  EXPECT_EQ(one("SELECT COUNT(*) FROM worklogs"), "33000");
}

TEST_F(WorklogsTest, failed_replace_stores_nothing) {
  // Only the second worklog of the list is refused, so the failure comes after "good" has been
  // accepted.
  exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON worklogs WHEN NEW.worklog_id = 'bad' BEGIN SELECT RAISE(ABORT, "
      "'no'); END");
  exec("INSERT INTO worklogs VALUES ('old', NULL, '10', 'A-1', 'acc', 1, 60, NULL, 1, 'synced')");
  auto done = replace_synced_worklogs(db(), "10", {fetched("good"), fetched("bad")});
  ASSERT_FALSE(done.has_value());
  // Neither "good" was kept nor "old" removed, though "old" is long past the age at which a
  // missing row goes. The whole replacement is one transaction.
  EXPECT_EQ(listed(), (std::vector<std::string>{"old|synced"}));
}

// A range longer than a page is read in pages and comes out as one read of
// the whole range gave it: newest first, equal starts in the start index's
// order, hidden deletes left out, the bounds inclusive.
TEST_F(WorklogsTest, a_long_range_reads_in_pages_in_the_order_of_one_read) {
  // 13 and 3500 share no factor, so i * 13 % 3500 gives each id once, in an order unlike that of
  // insertion. The integer division puts up to 15 rows on one start: three neighbouring i in each
  // of five rounds of 700. Every eleventh row is a hidden delete.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 3499) "
      "INSERT INTO worklogs (worklog_id, issue_id, issue_key, author_account_id, started_at_ms, "
      "duration_sec, "
      "updated_at_ms, sync_state) SELECT 'w' || (i * 13 % 3500), '10', 'A-1', 'acc', 100 + (i % 700) / 3, "
      "60, 1, "
      "CASE WHEN i % 11 = 0 THEN 'pending_delete' ELSE 'synced' END FROM n");
  // The query names no order for equal starts, so the reference has whatever order the start index
  // yields.
  const auto whole = rows(
      "SELECT worklog_id FROM worklogs WHERE started_at_ms >= 110 AND started_at_ms <= 300 AND sync_state != "
      "'pending_delete' ORDER BY started_at_ms DESC");
  // Makes sure the range is long enough for paging to matter.
  ASSERT_GT(whole.size(), 2000u);
  std::vector<std::string> visited;
  // With so many equal starts a page can end in the middle of a group. Going on from the start
  // time alone would skip or repeat rows, and the comparison would show it.
  ASSERT_TRUE(visit_worklogs_in_range(db(), 110, 300, [&](WorklogRow& row) {
                visited.push_back(row.worklog_id);
              }).has_value());
  EXPECT_EQ(visited, whole);
}

TEST_F(WorklogsTest, range_queries_are_inclusive) {
  // Rows 1 and 2 lie exactly on the bounds 100 and 200, and row 5 is one past the end. Row 4 is
  // inside but is a hidden delete.
  exec(
      "INSERT INTO worklogs VALUES ('1', NULL, '10', 'A-1', 'acc', 100, 60, NULL, 1, 'synced'),"
      " ('2', NULL, '10', 'A-1b', 'acc', 200, 60, NULL, 5000, 'synced'),"
      " ('3', NULL, '20', 'B-1', 'acc', 150, 60, NULL, 1, 'pending_update'),"
      " ('4', NULL, '30', 'C-1', 'acc', 150, 60, NULL, 9000, 'pending_delete'),"
      " ('5', NULL, '40', 'D-1', 'acc', 201, 60, NULL, 1, 'synced')");
  auto in_range = worklogs_in_range(db(), 100, 200);
  ASSERT_TRUE(in_range.has_value());
  std::vector<std::string> ids;
  for (const auto& row : *in_range) ids.push_back(row.worklog_id);
  EXPECT_THAT(ids, ElementsAre("2", "3", "1"));
  // An issue is told apart by id and key together, so id 10 appears once for each of its two keys.
  EXPECT_THAT(*issues_with_worklogs_in_range(db(), 100, 200),
              UnorderedElementsAre(IssueRef{"10", "A-1"}, IssueRef{"10", "A-1b"}, IssueRef{"20", "B-1"}));
  // Row 2 changed exactly at 5000, so that bound is inclusive. Row 3 was updated at 1 but counts
  // through its pending update. Row 1 is synced and old, and row 4 stays hidden despite its 9000.
  EXPECT_THAT(*issues_with_changed_worklogs_in_range(db(), 100, 200, 5000),
              UnorderedElementsAre(IssueRef{"10", "A-1b"}, IssueRef{"20", "B-1"}));
}

TEST_F(WorklogsTest, single_row_reads_and_writes) {
  exec("INSERT INTO worklogs VALUES ('1', NULL, '10', 'A-1', 'acc', 100, 60, NULL, 1, 'pending_update')");
  EXPECT_EQ(get_worklog_started_at(db(), "1").value(), std::optional<std::int64_t>(100));
  EXPECT_EQ(get_worklog_started_at(db(), "nope").value(), std::optional<std::int64_t>());
  ASSERT_TRUE(mark_worklog_synced(db(), "1").has_value());
  // Marking also stamps the update time with the fixture's clock, which starts at this value.
  EXPECT_EQ(one("SELECT sync_state, updated_at_ms FROM worklogs"), "synced|1700000000000");
  ASSERT_TRUE(delete_worklog_row(db(), "1").has_value());
  // Deleting a row that is already gone is no error.
  ASSERT_TRUE(delete_worklog_row(db(), "1").has_value());
  EXPECT_EQ(get_worklog_row(db(), "1").value(), std::optional<WorklogRow>());
}

TEST_F(WorklogsTest, null_in_required_column_fails_the_list) {
  exec("CREATE TABLE w2 AS SELECT * FROM worklogs");
  exec("DROP TABLE worklogs");
  // The replacement table has no constraints, so a NULL issue_key can be stored at all.
  exec(
      "CREATE TABLE worklogs (worklog_id TEXT, client_id TEXT, issue_id TEXT, issue_key TEXT,"
      " author_account_id TEXT, started_at_ms INTEGER, duration_sec INTEGER, comment TEXT,"
      " updated_at_ms INTEGER, sync_state TEXT)");
  exec("INSERT INTO worklogs VALUES ('1', NULL, '10', NULL, 'acc', 1, 60, NULL, 1, 'synced')");
  // The list fails as a whole; the row is neither skipped nor given an empty key.
  EXPECT_FALSE(worklogs_for_issue_id(db(), "10").has_value());
}

TEST_F(WorklogsTest, ranges_need_the_exact_pair) {
  EXPECT_EQ(is_range_covered(db(), "2024-01-01", "2024-01-31"), false);
  ASSERT_TRUE(mark_range_covered(db(), "2024-01-01", "2024-01-31").has_value());
  ASSERT_TRUE(mark_range_covered(db(), "2024-01-01", "2024-01-31").has_value());
  EXPECT_EQ(is_range_covered(db(), "2024-01-01", "2024-01-31"), true);
  // A range inside a covered one does not count as covered, since only the two stored dates are
  // compared.
  EXPECT_EQ(is_range_covered(db(), "2024-01-02", "2024-01-30"), false);
  // Marking the same pair twice keeps a single row, stamped with the clock's time.
  EXPECT_EQ(one("SELECT COUNT(*), covered_at_ms FROM worklog_ranges"), "1|1700000000000");
}

}  // namespace
}  // namespace quillo::cache::testing
