/*
 * Checks the issue cache of the SQLite store: writing issues singly, in batches and as stubs,
 * reading them back by key or id, searching them by text, listing a user's open issues, and
 * converting them from and to JSON. The database tests share a fixture whose clock they can set by
 * hand, because the time an issue was written decides the order in which searches and lists
 * answer. Bulk rows and a row with a bad column go in through plain SQL. The JSON tests at the end
 * need no database.
 */
#include <algorithm>

#include "store_fixture.h"

namespace quillo::cache::testing {
namespace {

using ::testing::ElementsAre;

class IssuesTest : public StoreTest {
 protected:
  // Writes one issue as if at the given second. The store stamps updated_at from the clock, so the
  // clock is set first: at_seconds 100 becomes 100'000 ms and is read back as 100. The clock stays
  // there, so later writes in the same test get that time too.
  void put(const std::string& key, const std::string& summary, std::int64_t at_seconds,
           std::optional<std::string> category = std::nullopt,
           std::optional<std::int64_t> priority = std::nullopt,
           std::optional<std::string> account = std::nullopt,
           std::optional<std::string> email = std::nullopt) {
    clock_.set(at_seconds * 1000);
    IssueCacheRow row;
    row.issue_key = key;
    row.issue_id = "id-" + key;
    row.summary = summary;
    row.status_category = std::move(category);
    row.priority_order = priority;
    row.assignee_account_id = std::move(account);
    row.assignee_email = std::move(email);
    ASSERT_TRUE(upsert_issue(db(), row).has_value());
  }

  // Turns a failed read into a single element with the error text. That matches no expected list,
  // not even an empty one, and the failure message then shows the reason.
  static std::vector<std::string> keys(const StoreResult<std::vector<CachedIssue>>& issues) {
    std::vector<std::string> out;
    if (!issues) return {"error: " + to_string(issues.error())};
    for (const auto& issue : *issues) out.push_back(issue.issue_key);
    return out;
  }
};

// The second write has no epic, so the stored epic must go; a merge would keep it. time_spent
// stays 60 only because the row still carries it. updated_at counts whole seconds: of the 5'500 ms
// the clock moved, 5 s show.
TEST_F(IssuesTest, upsert_replaces_the_whole_row) {
  IssueCacheRow row{.issue_key = "ABC-1", .issue_id = "1", .summary = "First"};
  row.epic_key = "EP-1";
  row.epic_summary = "Epic";
  row.time_spent = 60;
  ASSERT_TRUE(upsert_issue(db(), row).has_value());
  clock_.advance(5'500);
  row.epic_key.reset();
  row.epic_summary.reset();
  ASSERT_TRUE(upsert_issue(db(), row).has_value());
  auto got = get_issue_by_key(db(), "ABC-1");
  ASSERT_TRUE(got.has_value() && got->has_value());
  EXPECT_FALSE((*got)->epic_key.has_value());
  EXPECT_FALSE((*got)->epic_summary.has_value());
  EXPECT_EQ((*got)->time_spent, 60);
  EXPECT_EQ((*got)->updated_at, 1'700'000'005);
}

TEST_F(IssuesTest, batch_upsert_is_all_or_nothing) {
  std::vector<IssueCacheRow> batch{{.issue_key = "A-1", .issue_id = "1", .summary = "one"},
                                   {.issue_key = "A-2", .issue_id = "2", .summary = "two"}};
  ASSERT_TRUE(upsert_issues(db(), batch).has_value());
  EXPECT_EQ(count_issues(db()), 2u);
  // The trigger refuses the row that follows A-3 in the next batch. The count staying at 2 shows
  // that A-3 was not kept when its neighbour failed.
  exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON issues WHEN NEW.issue_key = 'BAD-1' BEGIN SELECT RAISE(ABORT, "
      "'no'); END");
  batch = {{.issue_key = "A-3", .issue_id = "3", .summary = "three"},
           {.issue_key = "BAD-1", .issue_id = "4", .summary = "bad"}};
  EXPECT_FALSE(upsert_issues(db(), batch).has_value());
  EXPECT_EQ(count_issues(db()), 2u);
}

TEST_F(IssuesTest, stub_leaves_an_existing_row_alone) {
  put("ABC-1", "Real", 100);
  // A much later time, so a stub that touched the existing row would show as updated_at 999
  // instead of 100.
  clock_.set(999'000);
  ASSERT_TRUE(ensure_issue_stub(db(), "ABC-1", "other").has_value());
  ASSERT_TRUE(ensure_issue_stub(db(), "ABC-2", "2").has_value());
  auto first = get_issue_by_key(db(), "ABC-1");
  EXPECT_EQ((*first)->summary, "Real");
  EXPECT_EQ((*first)->updated_at, 100);
  auto stub = get_issue_by_id(db(), "2");
  ASSERT_TRUE(stub.has_value() && stub->has_value());
  EXPECT_EQ(to_json(issue_record_from_cached(**stub)).dump(),
            R"({"issueKey":"ABC-2","issueId":"2","summary":""})");
}

TEST_F(IssuesTest, unknown_key_is_none_and_summary_update_of_unknown_key_is_no_error) {
  EXPECT_EQ(get_issue_by_key(db(), "NOPE-1").value(), std::optional<CachedIssue>());
  EXPECT_TRUE(update_issue_summary(db(), "NOPE-1", "x").has_value());
  EXPECT_EQ(count_issues(db()), 0u);
}

TEST_F(IssuesTest, keys_are_read_together_and_unknown_ones_left_out) {
  put("ABC-1", "One", 100);
  put("ABC-2", "Two", 100);
  put("O'Brien-1", "Quoted", 100);
  // A key asked for twice is answered once, and quotes inside a key are plain data. ABC-1 is
  // stored but not asked for, so it must stay out.
  std::vector<std::string> wanted{"ABC-2", "NOPE-1", "O'Brien-1", "\") OR 1=1 --", "ABC-2"};
  auto found = keys(get_issues_by_keys(db(), wanted));
  std::sort(found.begin(), found.end());
  EXPECT_THAT(found, ElementsAre("ABC-2", "O'Brien-1"));
  EXPECT_THAT(keys(get_issues_by_keys(db(), {})), ElementsAre());
}

TEST_F(IssuesTest, key_list_longer_than_the_parameter_limit_is_one_read) {
  put("ABC-1", "One", 100);
  // With 40'001 keys, one placeholder for each would exceed SQLite's default limit of 32766 bound
  // parameters and the read would fail. The repeated unknown key adds nothing to the answer.
  std::vector<std::string> wanted(40'000, "NOPE");
  wanted.push_back("ABC-1");
  EXPECT_THAT(keys(get_issues_by_keys(db(), wanted)), ElementsAre("ABC-1"));
}

struct SearchCase {
  const char* name;
  const char* query;
  std::vector<std::string> keys;
};
void PrintTo(const SearchCase& row, std::ostream* out) { *out << row.name; }

class IssueSearchTest : public IssuesTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(IssueSearchTest, matches_key_or_summary_newest_first) {
  put("ABC-1", "Write the report", 10);
  put("XYZ-2", "Abc review", 30);
  put("QQ-3", "Version 5a0", 20);
  put("QQ-4", "Ünïcode Straße", 40);
  EXPECT_EQ(keys(search_cached_issues(db(), GetParam().query)), GetParam().keys);
}

// The rules of LIKE show through: an underscore stands for any one character, so 5_0 finds 5a0,
// and case is ignored for ASCII letters only, so straSSE does not find Straße.
INSTANTIATE_TEST_SUITE_P(
    Cases, IssueSearchTest,
    ::testing::Values(SearchCase{"AsciiCaseIgnored", "abc", {"XYZ-2", "ABC-1"}},
                      SearchCase{"UnderscoreIsAWildcard", "5_0", {"QQ-3"}},
                      SearchCase{"EmptyMatchesAll", "", {"QQ-4", "XYZ-2", "QQ-3", "ABC-1"}},
                      SearchCase{"NonAsciiCaseMatters", "straSSE", {}},
                      SearchCase{"SqlInTheQueryCannotChangeTheStatement", "' OR 1=1 --", {}}),
    [](const auto& tpi) { return std::string(tpi.param.name); });

TEST_F(IssuesTest, search_answers_at_most_a_hundred) {
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 119) "
      "INSERT INTO issues (issue_key, issue_id, summary, updated_at) SELECT 'K-' || i, i, 's', i FROM n");
  auto found = search_cached_issues(db(), "K-");
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->size(), 100u);
  EXPECT_EQ(found->front().issue_key, "K-119");
}

// The search answers what one read of the whole table sorted by time answers
// (the statement it used to run), equal times included, over more issues than
// its first look reads (texts found there, found in a few older rows, found in
// many older rows) and after upserts, renames and deletes the index follows.
TEST_F(IssuesTest, search_answers_as_a_whole_table_read_does) {
  // 8'000 issues, fifty to each second (i / 50 runs from 0 to 159), so many times are equal.
  // Multiples of 997 get the text with quotes and non-ASCII letters; the other issues below 4'000
  // are the early notes, older than those about the release.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 7999) "
      "INSERT INTO issues (issue_key, issue_id, summary, updated_at) SELECT 'ABC-' || i, i, "
      "CASE WHEN i % 997 = 0 THEN 'Ünïcode Straße \"quoted\" 50%' WHEN i < 4000 THEN 'Early note number ' || "
      "i "
      "ELSE 'Summary of issue number ' || i || ' about the release' END, i / 50 FROM n");
  // Replacing upserts move an issue to a new rowid; equal times keep the order rows were written.
  for (int i = 0; i < 300; i += 3)
    put("ABC-" + std::to_string(i), "Old renamed issue " + std::to_string(i), 60);
  put("NEW-1", "Newest release note", 200);
  ASSERT_TRUE(update_issue_summary(db(), "ABC-7999", "Moved away from the rest").has_value());
  exec("DELETE FROM issues WHERE issue_key IN ('ABC-4999', 'ABC-49')");
  // The reference answer. It sorts by time alone, so the order among equal times is the one
  // SQLite's own read gives, and the search has to match that too.
  const char* whole_table =
      "SELECT issue_key FROM issues WHERE issue_key LIKE ?1 OR summary LIKE ?2 ORDER BY updated_at DESC "
      "LIMIT 100";
  for (const std::string query : {"",
                                  "a",
                                  "AB",
                                  "release",
                                  "number 4",
                                  "NUMBER 59",
                                  "Early note",
                                  "note number 3",
                                  "ABC-4999",
                                  "renamed issue 2",
                                  "Moved away",
                                  "rest",
                                  "\"quoted\"",
                                  "Straße",
                                  "straSSE",
                                  "50%",
                                  "5_0",
                                  "ü",
                                  "' OR 1=1 --",
                                  "no such text"}) {
    std::vector<std::string> expected;
    {
      auto connection = db().lock();
      auto statement = connection->prepare(whole_table);
      ASSERT_TRUE(statement.has_value());
      const std::string pattern = "%" + query + "%";
      statement->bind_all(pattern, pattern);
      while (statement->step().value_or(false)) expected.push_back(statement->text(0).value());
    }
    EXPECT_EQ(keys(search_cached_issues(db(), query)), expected) << "query: " << query;
  }
  // The queued changes (added and removed in one queue, replaced, renamed) left the index whole.
  exec("INSERT INTO issues_search (issues_search) VALUES ('integrity-check')");
  // The integrity check covers what is in the index; an empty queue shows that no change is still
  // waiting outside it.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM issues_search_queue"), std::vector<std::string>{"0"});
}

// Done issues (D-1) are left out, and so are issues of another account even if the e-mail matches
// (X-7). Issues in progress come first, then new ones, then the rest. Among new ones a missing
// priority goes last (N-2 before the newer N-3); with equal priorities the newer issue goes first
// (I-8 before I-4).
TEST_F(IssuesTest, my_open_issues_filters_and_orders) {
  put("D-1", "done", 1, "done", 0, "me");
  put("N-2", "new p2", 2, "new", 2, "me");
  put("N-3", "new none", 3, "new", std::nullopt, "me");
  put("I-4", "in progress", 4, "indeterminate", 4, "me");
  put("O-5", "odd category", 5, "weird", 0, "me");
  put("E-6", "by mail", 6, std::nullopt, 1, std::nullopt, "me@x");
  put("X-7", "someone else", 7, "new", 0, "other", "me@x");
  put("I-8", "in progress newer", 8, "indeterminate", 4, "me");
  EXPECT_THAT(keys(my_open_issues(db(), std::string("me"), "me@x")),
              ElementsAre("I-8", "I-4", "N-2", "N-3", "O-5", "E-6"));
  // Without an account id only rows without one can match, by e-mail.
  EXPECT_THAT(keys(my_open_issues(db(), std::nullopt, "me@x")), ElementsAre("E-6"));
}

TEST_F(IssuesTest, my_open_issues_answers_at_most_seven) {
  for (int i = 0; i < 9; ++i) put("M-" + std::to_string(i), "s", i, "new", 1, "me");
  auto found = my_open_issues(db(), std::string("me"), "");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->size(), 7u);
}

TEST_F(IssuesTest, column_of_wrong_type_fails_the_read) {
  // SQLite keeps text that is not a number even in an integer column, so the insert succeeds and
  // the read has to check the type. One such row fails the whole search instead of being skipped.
  exec(
      "INSERT INTO issues (issue_key, issue_id, summary, updated_at, time_spent) VALUES"
      " ('B-1', '1', 's', 1, 'lots')");
  auto got = get_issue_by_key(db(), "B-1");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, StoreErrorKind::sqlite);
  EXPECT_FALSE(search_cached_issues(db(), "").has_value());
}

struct RowCase {
  const char* name;
  const char* json;
  bool ok;
};
void PrintTo(const RowCase& row, std::ostream* out) { *out << row.name; }

class IssueCacheRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(IssueCacheRowTest, decodes) {
  auto row = issue_cache_row_from_json(nlohmann::json::parse(GetParam().json));
  EXPECT_EQ(row.has_value(), GetParam().ok) << (row ? "" : row.error());
}

// A null counts as absent and an unknown key is ignored, but a value of the wrong kind is refused,
// not converted: 1.5 is not cut to 1, and the number 1 is no issueId. 9223372036854775808 is one
// more than a signed 64-bit integer holds, so it must fail rather than wrap around.
INSTANTIATE_TEST_SUITE_P(
    Cases, IssueCacheRowTest,
    ::testing::Values(
        RowCase{"Minimal", R"({"issueKey":"A-1","issueId":"1","summary":"s"})", true},
        RowCase{"NullsAndExtraKey",
                R"({"issueKey":"A-1","issueId":"1","summary":"s","epicKey":null,"foo":3})", true},
        RowCase{"MissingSummary", R"({"issueKey":"A-1","issueId":"1"})", false},
        RowCase{"FractionalTime", R"({"issueKey":"A-1","issueId":"1","summary":"s","timeSpent":1.5})", false},
        RowCase{"TooLargeInteger",
                R"({"issueKey":"A-1","issueId":"1","summary":"s","timeSpent":9223372036854775808})", false},
        RowCase{"WrongType", R"({"issueKey":"A-1","issueId":1,"summary":"s"})", false},
        RowCase{"KeysAreCaseSensitive", R"({"IssueKey":"A-1","issueId":"1","summary":"s"})", false},
        RowCase{"NotAnObject", R"(["A-1"])", false}),
    [](const auto& tpi) { return std::string(tpi.param.name); });

TEST(IssueCacheRowFieldsTest, reads_every_field) {
  auto row = issue_cache_row_from_json(nlohmann::json::parse(
      R"({"issueKey":"A-1","issueId":"1","summary":"s","statusCategory":"new","priorityOrder":2,
          "assigneeEmail":"e","assigneeAccountId":"a","parentKey":"P-1","parentSummary":"ps",
          "issueType":"Bug","timeSpent":1,"aggregateTimeSpent":2,"timeOriginalEstimate":3,
          "timeEstimate":-4,"epicKey":"E-1","epicSummary":"es"})"));
  ASSERT_TRUE(row.has_value()) << row.error();
  // The values go by position, so this list follows the field order of IssueCacheRow and has to
  // change with it.
  EXPECT_EQ(*row, (IssueCacheRow{"A-1", "1", "s", "new", 2, "e", "a", "P-1", "ps", "Bug", 1, 2, 3, -4, "E-1",
                                 "es"}));
}

// The text is compared, not parsed JSON, because key order counts: initiativeKey comes before
// epicSummary although it is set later. A time of 0 is a value and is written; unset fields are
// left out.
TEST(IssueRecordTest, keys_in_order_and_no_nulls) {
  IssueRecord record{.issue_key = "A-1", .issue_id = "1", .summary = "s"};
  record.epic_summary = "es";
  record.initiative_key = "IN-1";
  record.time_spent = 0;
  EXPECT_EQ(
      to_json(record).dump(),
      R"({"issueKey":"A-1","issueId":"1","summary":"s","initiativeKey":"IN-1","timeSpent":0,"epicSummary":"es"})");
}

}  // namespace
}  // namespace quillo::cache::testing
