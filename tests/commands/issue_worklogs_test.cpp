/*
 * Checks how the worklogs of one issue are answered: straight from the cache, from the cache with
 * a refresh behind it, or by waiting for Jira. Connectivity, cached rows and a per-issue marker
 * holding the time of the last fetch decide which. Background work sits in the test runner until
 * run_all, so a test can look at the answer first and at the effects of the refresh afterwards.
 * The remaining tests cover what a fetch stores, leaves out or marks, and how comment documents
 * become text.
 */
#include "commands/commands.h"
#include "jira_fixture.h"

namespace quillo::testing {
namespace {

using commands::WorklogsResult;

// Jira holds one worklog for ABC-1, while the table below caches two. The number of rows in an
// answer therefore shows where it came from.
class IssueWorklogsTest : public JiraCommandsTest {
 protected:
  void SetUp() override {
    JiraCommandsTest::SetUp();
    jira.seed_issue(issue("10001", "ABC-1"));
    seed_jira_worklog("10001", "2024-03-01T09:00:00.000+0000", 3600);
  }
  // The value is the fetch time in milliseconds as text, so a test can age the marker or make it
  // unreadable.
  void set_marker(const std::string& value) {
    ASSERT_TRUE(cache::set_setting(db(), "wl_issue_covered:ABC-1", value));
  }
};

// Offline, the cache always answers, and the issue is called uncached only if it has neither rows
// nor a marker. Online, only that same unknown issue waits for Jira. Anything else is answered at
// once, with a background fetch unless the marker is fresh.
TEST_F(IssueWorklogsTest, answers_by_connectivity_coverage_and_cached_rows) {
  enum class Marker { none, fresh, stale };
  struct Case {
    const char* name;
    bool online;
    Marker marker;
    bool rows;
    bool from_cache;
    bool offline_uncached;
    std::size_t worklogs;
    std::size_t requests_now;  // made before the answer
    bool background_fetch;
  };
  const Case cases[] = {
      {"offline_unknown_issue_says_uncached", false, Marker::none, false, true, true, 0, 0, false},
      {"offline_fetched_issue_without_worklogs_is_not_uncached", false, Marker::fresh, false, true, false, 0,
       0, false},
      {"offline_stale_marker_still_answers_the_cache", false, Marker::stale, false, true, false, 0, 0, false},
      {"offline_rows_without_marker", false, Marker::none, true, true, false, 2, 0, false},
      {"offline_rows_fresh", false, Marker::fresh, true, true, false, 2, 0, false},
      {"offline_rows_stale", false, Marker::stale, true, true, false, 2, 0, false},
      {"online_unknown_issue_waits_for_jira", true, Marker::none, false, false, false, 1, 1, false},
      {"online_fresh_empty_issue_answers_at_once", true, Marker::fresh, false, true, false, 0, 0, false},
      {"online_stale_empty_issue_refreshes_in_background", true, Marker::stale, false, true, false, 0, 0,
       true},
      {"online_rows_without_marker_refresh_in_background", true, Marker::none, true, true, false, 2, 0, true},
      {"online_rows_fresh_start_no_fetch", true, Marker::fresh, true, true, false, 2, 0, false},
      {"online_rows_stale_refresh_in_background", true, Marker::stale, true, true, false, 2, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Wipes rows and markers, including those a fetch in an earlier row stored. Otherwise a later
    // "unknown issue" row would find the issue known.
    exec("DELETE FROM worklogs; DELETE FROM app_settings;");
    jira.clear_requests();
    t.backend->clear();
    set_online(c.online);
    if (c.rows) cache_synced("10001", "ABC-1", {{"w1", 2000}, {"w2", 1000}});
    // Ten seconds counts as fresh and 31 seconds as stale, so the limit lies between these two
    // ages.
    if (c.marker == Marker::fresh) set_marker(std::to_string(now() - 10'000));
    if (c.marker == Marker::stale) set_marker(std::to_string(now() - 31'000));
    // The counter runs on over the whole test, so only the difference belongs to this row.
    const std::size_t spawned_before = t.runner->spawned_count();

    auto answer = commands::get_worklogs(app(), "ABC-1");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->from_cache, c.from_cache);
    EXPECT_EQ(answer->offline_uncached, c.offline_uncached);
    EXPECT_EQ(answer->worklogs.size(), c.worklogs);
    EXPECT_EQ(jira.request_count(fakes::Route::ListWorklogs), c.requests_now);
    EXPECT_EQ(t.runner->spawned_count() - spawned_before, c.background_fetch ? 1u : 0u);

    // Runs the queued fetch only after the checks above, which shows that the answer did not wait
    // for it.
    t.runner->run_all();
    const auto names = t.backend->event_names();
    const bool refreshed = std::find(names.begin(), names.end(), "worklogs-refreshed") != names.end();
    // Only a background fetch that Jira answered announces fresh rows.
    EXPECT_EQ(refreshed, c.background_fetch);
  }
}

// The two starts are 123 ms apart and cached oldest first, so the order must come from the start
// time. 1,700,000,000,123 ms is 2023-11-14 22:13:20.123 UTC, milliseconds kept. The marker set to
// now keeps a background fetch out of it.
TEST_F(IssueWorklogsTest, rows_are_newest_first_with_utc_started_text) {
  cache_synced("10001", "ABC-1", {{"old", 1'700'000'000'000}, {"new", 1'700'000'000'123}});
  set_marker(std::to_string(now()));
  auto answer = commands::get_worklogs(app(), "ABC-1");
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->worklogs.size(), 2u);
  EXPECT_EQ(
      to_json(answer->worklogs[0]).dump(),
      R"({"id":"new","issueId":"10001","authorAccountId":"acc-1","started":"2023-11-14T22:13:20.123+0000",)"
      R"("timeSpentSeconds":600,"comment":null,"syncState":"synced"})");
}

TEST_F(IssueWorklogsTest, refresh_never_brings_back_what_the_user_deleted) {
  exec("DELETE FROM worklogs;");
  jira.reset();
  jira.seed_issue(issue("10001", "ABC-1"));
  const std::string only = seed_jira_worklog("10001", "2024-03-01T09:00:00.000+0000", 600);
  // Cached under the id the fake gave it, so that the fetched row and the deleted one are
  // recognised as the same worklog.
  cache_synced("10001", "ABC-1", {{only, 1000}});
  ASSERT_TRUE(commands::delete_worklog(app(), "10001", only));

  // Every worklog Jira lists is waiting for deletion here: the answer is empty.
  auto answer = commands::refresh_issue_worklogs(app(), db(), "ABC-1");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_FALSE(answer->from_cache);
  EXPECT_TRUE(answer->worklogs.empty());

  // With another row, the deleted one stays out too.
  const std::string other = seed_jira_worklog("10001", "2024-03-02T09:00:00.000+0000", 900);
  answer = commands::refresh_issue_worklogs(app(), db(), "ABC-1");
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->worklogs.size(), 1u);
  EXPECT_EQ(answer->worklogs[0].id, other);
}

// The marker is what tells "fetched and empty" from "never fetched". Without it this issue would
// be reported as uncached when offline.
TEST_F(IssueWorklogsTest, empty_fetch_of_an_uncached_issue_stores_nothing_but_marks_it_fetched) {
  jira.reset();
  jira.seed_issue(issue("20002", "NEW-1"));
  auto answer = commands::get_worklogs(app(), "NEW-1");
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->from_cache);
  EXPECT_TRUE(answer->worklogs.empty());
  auto covered = cache::is_issue_covered(db(), "NEW-1");
  ASSERT_TRUE(covered);
  EXPECT_TRUE(*covered);
}

// A dropped connection means Jira was not reached, so the app goes offline. A 500 is still an
// answer and leaves it online, and an unreadable body does not move the flag. In each case the
// command succeeds with what the cache has, here nothing.
TEST_F(IssueWorklogsTest, failed_fetch_moves_connectivity_by_the_kind_of_failure) {
  struct Case {
    const char* name;
    fakes::Fault fault;
    bool online_after;
  };
  const Case cases[] = {
      {"dropped_connection_goes_offline", fakes::Fault::of(fakes::FaultKind::Drop), false},
      {"error_status_stays_online", fakes::Fault::with_status(500, "boom"), true},
      {"undecodable_answer_changes_nothing", fakes::Fault::of(fakes::FaultKind::BadJson), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM app_settings;");
    // The first row leaves the app offline, and the next ones would then send no request and never
    // meet their fault.
    set_online(true);
    jira.fail_next(c.fault, 1, fakes::Route::ListWorklogs);
    auto answer = commands::get_worklogs(app(), "ABC-1");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->from_cache);
    EXPECT_TRUE(answer->offline_uncached);
    EXPECT_EQ(online(), c.online_after);
    auto covered = cache::is_issue_covered(db(), "ABC-1");
    EXPECT_FALSE(*covered);  // a failed fetch leaves no marker
  }
}

// A missing configuration is passed on as an error, unlike the failed fetches above, which fall
// back to the cache. Searching from position 0 with rfind makes this a prefix test.
TEST_F(IssueWorklogsTest, unknown_issue_without_configuration_answers_the_config_error) {
  remove_config();
  auto answer = commands::get_worklogs(app(), "ABC-1");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().rfind("Config error: ", 0), 0u);
}

// The marker's presence alone makes the issue covered, so the empty cache answers at once. Its age
// cannot be told, so one background fetch is started.
TEST_F(IssueWorklogsTest, unreadable_marker_counts_as_covered_but_stale) {
  set_marker("garbage");
  auto answer = commands::get_worklogs(app(), "ABC-1");
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->from_cache);
  EXPECT_FALSE(answer->offline_uncached);
  EXPECT_EQ(t.runner->spawned_count(), 1u);
}

// A start that cannot be read must not become 1970: a later edit would move the
// user's worklog there in Jira.
TEST_F(IssueWorklogsTest, fetched_starts_are_stored_in_utc_and_unreadable_ones_left_out) {
  exec("DELETE FROM worklogs;");
  jira.reset();
  jira.seed_issue(issue("10001", "ABC-1"));
  // 10:00 at +0100 is 09:00 UTC, the only start expected. The unreadable one is skipped without
  // failing the fetch.
  seed_jira_worklog("10001", "2024-03-01T10:00:00.000+0100", 60);
  seed_jira_worklog("10001", "not a time", 60);
  auto answer = commands::refresh_issue_worklogs(app(), db(), "ABC-1");
  ASSERT_TRUE(answer);
  std::vector<std::string> starts;
  for (const auto& w : answer->worklogs) starts.push_back(w.started);
  EXPECT_EQ(starts, (std::vector<std::string>{"2024-03-01T09:00:00.000+0000"}));
}

// Texts are joined with nothing between them, so two paragraphs give HelloWorld. Text inside a
// list item lies deeper than the second level and is not found. No text node at all gives no
// value, while a node with empty text gives an empty string.
TEST(AdfToText, joins_the_texts_of_the_first_two_levels) {
  using commands::adf_to_text;
  const auto doc = [](const char* text) {
    return std::optional<nlohmann::json>(nlohmann::json::parse(text));
  };
  EXPECT_EQ(adf_to_text(std::nullopt), std::nullopt);
  EXPECT_EQ(adf_to_text(doc(
                R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Hello"}]},)"
                R"({"type":"paragraph","content":[{"type":"text","text":"World"}]}]})")),
            "HelloWorld");
  EXPECT_EQ(adf_to_text(doc(R"({"content":[{"type":"bulletList","content":[{"type":"listItem","content":[)"
                            R"({"type":"paragraph","content":[{"type":"text","text":"deep"}]}]}]}]})")),
            std::nullopt);
  EXPECT_EQ(adf_to_text(doc(R"({"content":"not a list"})")), std::nullopt);
  EXPECT_EQ(adf_to_text(doc(R"({"content":[{"content":[{"type":"hardBreak"},{"text":""}]}]})")), "");
  // Round trip: since paragraphs are joined without a separator, the line break has to travel
  // inside the text itself to come back.
  EXPECT_EQ(adf_to_text(std::optional(jira::adf_from_text("line one\nline two"))), "line one\nline two");
}

}  // namespace
}  // namespace quillo::testing
