/*
 * Checks how the worklogs of a date range are answered, either from a memo of listed issues, from
 * the local cache or after a Jira search, and how a background load then refreshes those issues. A
 * request goes through range() or range_on(); the load it begins waits in the runner until
 * run_all(), so a test can look at the state before and after it. The memo, the database and the
 * fake Jira are shared by the calls of a test. The clock moves when a test moves it and the
 * sleeper records waits, which makes throttle, age and retry limits exact to the millisecond. The
 * last tests need no fixture and compare the directly written JSON with the dump of a value tree.
 */
#include <limits>
#include <stdexcept>
#include <thread>

#include "commands/commands.h"
#include "commands/connection_commands.h"
#include "jira_fixture.h"
#include "platform/json_parse.h"
#include "platform/json_writer.h"
#include "platform/runtime.h"

namespace quillo::testing {
namespace {

using commands::WorklogRangeResult;

constexpr const char* kStart = "2024-03-01";
constexpr const char* kEnd = "2024-03-31";
// The memo files a range under this label and progress events carry it as payload, so it must stay
// the two dates above joined by two dots.
constexpr const char* kLabel = "2024-03-01..2024-03-31";
constexpr std::int64_t kMarch10 = 1710064800000;  // 2024-03-10T10:00:00Z

// A runtime that loses every task, as one that shuts down would.
class DroppingRunner final : public platform::TaskRunner {
 public:
  // The task is destroyed unrun when this returns, so the one cleanup that can still happen is
  // what the task's own destruction triggers.
  void spawn(std::function<void()>) override {}
};

// Delivers events like the recording backend but fails hard on progress events.
class ThrowingBackend final : public platform::Backend {
 public:
  std::expected<void, std::string> emit(std::string_view event, const platform::OrderedJson&) override {
    // Only the progress event throws. The request itself still succeeds, and the load breaks off
    // at its first progress report.
    if (event == "worklog-range-progress") throw std::runtime_error("window gone");
    return {};
  }
  std::expected<void, std::string> emit_to(std::string_view, std::string_view,
                                           const platform::OrderedJson&) override {
    return {};
  }
  // Reports success but drops the function, so nothing posted to the main thread runs.
  std::expected<void, std::string> post_to_main(std::function<void()>) override { return {}; }
};

class WorklogRangeTest : public JiraCommandsTest {
 protected:
  void SetUp() override {
    // The base must be set up first, since the fake Jira seeded below belongs to it.
    JiraCommandsTest::SetUp();
    // Gives A-1 half an hour on 11 March and A-2 half an hour on 12 March. A-2 has the later
    // start, so it comes first wherever entries are ordered newest first.
    for (int i = 1; i <= 2; ++i) {
      jira.seed_issue(issue(std::to_string(i), "A-" + std::to_string(i)));
      seed_jira_worklog(std::to_string(i), "2024-03-1" + std::to_string(i) + "T09:00:00.000+0000", 1800);
    }
    jira.set_search_result(std::vector<std::string>{"A-1", "A-2"});
  }

  commands::CommandResult<WorklogRangeResult> range(bool force = false) { return range_on(app(), force); }
  // Takes the app as a parameter so that the same range can be asked through another runner or
  // backend. The millisecond bounds are derived from the same two dates, which keeps both forms of
  // the range in step.
  commands::CommandResult<WorklogRangeResult> range_on(const platform::App& on, bool force = false) {
    const auto [from, to] = jira::date_range_to_ms(kStart, kEnd);
    return commands::get_worklog_range(on, kStart, kEnd, from, to, force);
  }

  std::vector<cache::WorklogRow> worklogs_of(const std::string& issue_id) {
    std::vector<cache::WorklogRow> rows;
    for (auto& w : all_worklogs())
      if (w.issue_id == issue_id) rows.push_back(std::move(w));
    return rows;
  }

  // Counts since the last clear of the backend, and checks on the way that each progress event
  // names this range.
  std::size_t progress_events() {
    std::size_t n = 0;
    for (const auto& e : t.backend->events())
      if (e.name == "worklog-range-progress") {
        EXPECT_EQ(e.payload, kLabel);
        ++n;
      }
    return n;
  }

  // Another handle on the same states, with its own runtime and desktop side.
  platform::App app_with(std::shared_ptr<platform::TaskRunner> runner,
                         std::shared_ptr<platform::Backend> backend = nullptr) {
    // Without a backend of its own the new handle reports to the fixture's, so progress_events()
    // still sees its loads. Clock and sleeper are shared as well, so advancing the time works for
    // both handles.
    platform::App other(
        platform::App::Parts{backend ? backend : t.backend, std::move(runner), t.clock, t.sleeper});
    // Registers the fixture's states, so a load begun through this handle shows up in range_memo
    // and db().
    register_states(other);
    other.manage<jira::ClientOptions>(std::make_shared<jira::ClientOptions>());
    return other;
  }
};

TEST_F(WorklogRangeTest, first_request_is_cold_and_its_load_refreshes_the_listed_issues) {
  ::testing::internal::CaptureStderr();
  auto cold = range();
  ASSERT_TRUE(cold) << cold.error();
  EXPECT_FALSE(cold->from_cache);
  EXPECT_TRUE(cold->revalidating);
  EXPECT_FALSE(cold->partial);
  EXPECT_EQ(cold->issues.size(), 2u);
  EXPECT_TRUE(cold->entries.empty());  // the worklogs arrive with the load
  EXPECT_TRUE(range_memo->remembered_issues(kLabel));
  // The load is queued but has not run, so there is no progress yet.
  EXPECT_EQ(progress_events(), 0u);
  EXPECT_EQ(t.runner->spawned_count(), 1u);

  t.runner->run_all();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[range] 2024-03-01..2024-03-31 cold: 2 issues, 0 entries now, syncing=true, "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[range] bg 2024-03-01..2024-03-31: refreshed 2 issues, failed=false"),
            std::string::npos)
      << log;
  EXPECT_EQ(progress_events(), 2u);  // one batch, then the end
  EXPECT_EQ(jira.request_count(fakes::Route::ListWorklogs), 2u);

  // Within 45 s of the end: fast from the memo, no second load.
  t.clock->advance(44'999);
  // Taken as a baseline so that the check below shows that the memo answer added no task.
  const std::size_t spawned = t.runner->spawned_count();
  auto fast = range();
  ASSERT_TRUE(fast);
  EXPECT_FALSE(fast->from_cache);
  EXPECT_FALSE(fast->revalidating);
  EXPECT_EQ(fast->entries.size(), 2u);
  EXPECT_EQ(commands::to_json(*fast)["entries"][0]["issueKey"], "A-2");  // newest start first
  EXPECT_EQ(t.runner->spawned_count(), spawned);

  // From 45 s on a request begins a load that searches again.
  t.clock->advance(1);
  t.backend->clear();
  // The issues were refreshed 45,000 ms ago, less than the 60,000 ms age limit for a list of up to
  // 30 issues. The load therefore searches again but asks for no worklogs.
  auto later = range();
  ASSERT_TRUE(later);
  EXPECT_TRUE(later->revalidating);
  t.runner->run_all();
  EXPECT_EQ(jira.request_count(fakes::Route::Search), 2u);
  EXPECT_EQ(jira.request_count(fakes::Route::ListWorklogs), 2u);  // still fresh: nothing refreshed
  EXPECT_EQ(progress_events(), 2u);                               // after storing the list, and at the end
}

TEST_F(WorklogRangeTest, requests_while_a_load_runs_start_no_second_load) {
  ASSERT_TRUE(range());
  ASSERT_EQ(t.runner->spawned_count(), 1u);
  // The memo answers this one. It starts nothing itself, but says revalidating because the first
  // load is still queued.
  auto fast = range();
  ASSERT_TRUE(fast);
  EXPECT_TRUE(fast->revalidating);
  EXPECT_FALSE(fast->from_cache);
  // A forced request skips the memo and searches at once, which makes the second search. It cannot
  // begin a load while one is marked as running, so its answer says revalidating is false.
  auto forced = range(/*force=*/true);
  ASSERT_TRUE(forced);
  EXPECT_FALSE(forced->from_cache);
  EXPECT_FALSE(forced->revalidating);
  EXPECT_EQ(jira.request_count(fakes::Route::Search), 2u);
  EXPECT_EQ(t.runner->spawned_count(), 1u);
}

TEST_F(WorklogRangeTest, forced_request_refreshes_every_listed_issue) {
  ASSERT_TRUE(range());
  t.runner->run_all();
  // After 50 s the throttle is over but the issues are still within their 60 s age limit. Without
  // force they would be skipped; force sets the limit to 0, which gives two more listings on top
  // of the first two.
  t.clock->advance(50'000);
  auto forced = range(true);
  ASSERT_TRUE(forced);
  EXPECT_TRUE(forced->revalidating);
  t.runner->run_all();
  EXPECT_EQ(jira.request_count(fakes::Route::ListWorklogs), 4u);
}

TEST_F(WorklogRangeTest,
       after_a_restart_a_covered_range_answers_from_the_cache_and_searches_in_the_background) {
  ASSERT_TRUE(range());
  t.runner->run_all();
  range_memo->clear();  // what a restart leaves: covered marks, no memo
  t.backend->clear();
  // The clock has not moved since the load ended. That a new load begins at once shows that
  // clearing the memo also removes the throttle, not just the remembered list.
  auto fast = range();
  ASSERT_TRUE(fast);
  EXPECT_TRUE(fast->from_cache);
  EXPECT_TRUE(fast->revalidating);
  EXPECT_EQ(fast->entries.size(), 2u);
  t.runner->run_all();
  // One search from the cold request and one from the background load; the cached answer itself
  // did not wait for Jira.
  EXPECT_EQ(jira.request_count(fakes::Route::Search), 2u);
  EXPECT_EQ(progress_events(), 2u);
  EXPECT_TRUE(range_memo->remembered_issues(kLabel));
}

// An empty list is not remembered, so the next request cannot use the memo. The finished load has
// still marked the range as covered, which lets that request answer from the cache without calling
// it uncached.
TEST_F(WorklogRangeTest, an_empty_jira_list_counts_as_none_but_covers_the_range) {
  jira.set_search_result(std::vector<std::string>{});
  ASSERT_TRUE(range());
  EXPECT_FALSE(range_memo->remembered_issues(kLabel));
  t.runner->run_all();
  t.clock->advance(45'000);
  auto next = range();
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->from_cache);
  EXPECT_FALSE(next->offline_uncached);
}

TEST_F(WorklogRangeTest, offline_answers_the_cache_without_asking_jira_or_reading_the_config) {
  // An online request without the config fails, so success here shows that the offline path
  // returns before reading it.
  remove_config();
  set_online(false);
  auto never = range();
  ASSERT_TRUE(never) << never.error();
  EXPECT_TRUE(never->from_cache);
  EXPECT_TRUE(never->offline_uncached);
  EXPECT_FALSE(never->revalidating);
  // The mark alone changes the answer: a covered range with no worklogs is known to be empty,
  // while an uncovered one is merely unknown.
  ASSERT_TRUE(cache::mark_range_covered(db(), kStart, kEnd));
  auto covered = range();
  ASSERT_TRUE(covered);
  EXPECT_FALSE(covered->offline_uncached);
  EXPECT_EQ(jira.request_count(), 0u);
}

// The config is read before the memo is consulted, so a remembered list cannot hide that the
// configuration is gone.
TEST_F(WorklogRangeTest, online_without_configuration_answers_the_config_error_even_when_remembered) {
  ASSERT_TRUE(range());
  remove_config();
  auto answer = range();
  ASSERT_FALSE(answer);
  // rfind with position 0 tests whether the message starts with this prefix.
  EXPECT_EQ(answer.error().rfind("Config error: ", 0), 0u);
}

TEST_F(WorklogRangeTest, transport_failures_retry_after_700_and_2000_ms_then_answer_the_cache) {
  // Three drops use up the first attempt and both retries. With a fourth attempt the search would
  // succeed and the answer would be cold.
  jira.fail_next(fakes::Fault::of(fakes::FaultKind::Drop), 3, fakes::Route::Search);
  ::testing::internal::CaptureStderr();
  auto answer = range();
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(answer);
  EXPECT_EQ(t.sleeper->sleeps(), (std::vector<std::int64_t>{700, 2000}));
  EXPECT_EQ(jira.request_count(fakes::Route::Search), 3u);
  EXPECT_FALSE(online());
  EXPECT_TRUE(answer->from_cache);
  EXPECT_TRUE(answer->offline_uncached);
  EXPECT_NE(log.find("[range] 2024-03-01..2024-03-31 TRANSPORT-FAIL (HTTP error: "), std::string::npos)
      << log;
  // A failed search must leave neither a remembered list nor a covered mark; otherwise later
  // answers would take the range as loaded.
  EXPECT_FALSE(range_memo->remembered_issues(kLabel));
  EXPECT_FALSE(*cache::is_range_covered(db(), kStart, kEnd));
}

// With two drops the third attempt gets through. The same two waits are recorded as in the failing
// case, but the answer comes from Jira.
TEST_F(WorklogRangeTest, a_search_that_recovers_on_the_third_attempt_answers_cold) {
  jira.fail_next(fakes::Fault::of(fakes::FaultKind::Drop), 2, fakes::Route::Search);
  auto answer = range();
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->from_cache);
  EXPECT_EQ(t.sleeper->sleeps(), (std::vector<std::int64_t>{700, 2000}));
}

TEST_F(WorklogRangeTest, an_error_status_is_answered_at_once_without_retry) {
  set_online(false);
  set_online(true);
  // A status means that Jira was reached, so the app stays online. Just one fault is queued: a
  // retry would succeed, so the error answer itself shows that there was none.
  jira.fail_next(fakes::Fault::with_status(400, "no such day"), 1, fakes::Route::Search);
  auto answer = range();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "API error (400): no such day");
  EXPECT_TRUE(t.sleeper->sleeps().empty());
  EXPECT_TRUE(online());
}

// Jira answers that echo the request's Authorization header and the decoded
// e-mail:token pair: neither the range loader's log line nor its answer shows them.
TEST_F(WorklogRangeTest, jira_echoing_the_credentials_never_reaches_standard_error) {
  const std::string pair = "user@example.com:token-1";
  const std::string basic = jira::base64_encode(pair);
  // Builds a body that holds the credentials in both forms, encoded in the header and plain as the
  // user.
  const std::string echo = R"({"errorMessages":["denied"],"request":{"Authorization":"Basic )" + basic +
                           R"(","user":")" + pair + R"("}})";
  for (int status : {400, 401, 500}) {
    jira.fail_next(fakes::Fault::with_status(status, echo), 1, fakes::Route::Search);
    ::testing::internal::CaptureStderr();
    // Forced, so that the request searches and meets the queued fault whatever the memo holds.
    auto answer = range(true);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(answer) << status;
    // Makes sure that something was logged at all; with an empty log the checks below would pass
    // without showing anything.
    EXPECT_NE(err.find("API error"), std::string::npos) << status << ": " << err;
    for (const std::string& text : {err, answer.error()}) {
      EXPECT_EQ(text.find("token-1"), std::string::npos) << status << ": " << text;
      EXPECT_EQ(text.find(basic), std::string::npos) << status << ": " << text;
    }
  }
}

// A cold answer covers the issues Jira listed and adds those with unsent local worklogs, whose
// time Jira cannot know yet. Synced worklogs of an unlisted issue are left out of it once they are
// no longer recent.
TEST_F(WorklogRangeTest, local_and_recently_changed_worklogs_of_unlisted_issues) {
  ASSERT_TRUE(
      commands::create_worklog(app(), "99", kMarch10, 600, std::nullopt));  // unsent, issue not listed
  cache_synced("50", "OLD-1", {{"w-old", kMarch10 + 1000}});                // synced, not listed
  // Moves past the time in which the synced row would count as recently changed; the unsent row
  // does not depend on its age.
  t.clock->advance(120'001);

  auto cold = range();
  ASSERT_TRUE(cold);
  std::vector<std::string> keys;
  for (const auto& i : cold->issues) keys.push_back(i.issue_key);
  // Listed issues keep Jira's order and the local one is appended. Issue 99 has no cache row, so
  // its id serves as key and its summary is empty.
  EXPECT_EQ(keys, (std::vector<std::string>{"A-1", "A-2", "99"}));
  ASSERT_EQ(cold->entries.size(), 1u);
  EXPECT_EQ(cold->entries[0].issue_key, "99");
  EXPECT_EQ(cache::to_json(cold->issues[2]).dump(), R"({"issueKey":"99","issueId":"99","summary":""})");

  // The cache answer lists everything it holds.
  const auto [from, to] = jira::date_range_to_ms(kStart, kEnd);
  auto cached = commands::range_answer_from_cache(db(), kStart, kEnd, from, to);
  ASSERT_EQ(cached.entries.size(), 2u);
  // w-old starts one second after the worklog of issue 99, so its issue comes first.
  EXPECT_EQ(cached.issues.front().issue_key, "OLD-1");  // in the order of its newest worklog
}

TEST_F(WorklogRangeTest, a_stopped_timer_or_an_assigned_draft_keeps_the_minute_jira_holds_after_a_fetch) {
  enum class Made { stopped_timer, assigned_draft };
  struct Case {
    const char* name;
    const char* issue_id;  // one issue per case, each with no worklog yet
    Made made;
    // The clock is set this far past the start, so a stopped timer measures exactly this time; a
    // draft passes it divided by 1000.
    std::int64_t ran_ms;   // how long the timer ran, or the draft's whole seconds in ms
    std::int64_t seconds;  // stored locally, sent to Jira and fetched back alike
  };
  // Durations are cut to whole minutes but not below one. For example, 2,086,500 ms is 34 minutes
  // and 46.5 seconds and becomes 34 * 60 = 2040 seconds, 119,999 ms becomes 60, and a draft of 30
  // seconds is raised to 60.
  const Case cases[] = {
      {"timer_of_thirty_four_minutes_and_46_seconds_keeps_34_minutes", "3", Made::stopped_timer, 2'086'500,
       2040},
      {"timer_just_under_two_minutes_keeps_one_minute", "4", Made::stopped_timer, 119'999, 60},
      {"timer_of_a_whole_minute_is_kept_as_it_is", "5", Made::stopped_timer, 60'000, 60},
      // A draft is given its ticket as the Time Log's row does it: a new worklog of the draft's
      // start, whole seconds and comment.
      {"draft_of_thirty_four_minutes_and_46_seconds_keeps_34_minutes", "6", Made::assigned_draft, 2'086'000,
       2040},
      {"draft_of_119_seconds_keeps_one_minute", "7", Made::assigned_draft, 119'000, 60},
      {"draft_under_a_minute_keeps_the_minute_jira_gives_it", "8", Made::assigned_draft, 30'000, 60},
      {"draft_of_two_whole_minutes_is_kept_as_it_is", "9", Made::assigned_draft, 120'000, 120},
  };
  std::vector<std::string> listed{"A-1", "A-2"};
  // Seeds and lists the issues before the first case runs, so each forced request sees the same
  // nine issues.
  for (const auto& c : cases) {
    const std::string key = std::string("A-") + c.issue_id;
    jira.seed_issue(issue(c.issue_id, key));
    listed.push_back(key);
  }
  jira.set_search_result(listed);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = std::string("A-") + c.issue_id;
    // Sets the clock anew from the common start, so the time advanced by an earlier case does not
    // lengthen this timer.
    t.clock->set(kMarch10 + c.ran_ms);
    if (c.made == Made::stopped_timer) {
      run_timer(timer::RunningTimer{key, c.issue_id, kMarch10, std::nullopt});
      ASSERT_TRUE(commands::stop_timer(app()));
    } else {
      auto made =
          commands::create_worklog(app(), c.issue_id, kMarch10, static_cast<std::uint64_t>(c.ran_ms / 1000),
                                   std::string("from a draft"));
      ASSERT_TRUE(made) << made.error();
    }
    auto stored = worklogs_of(c.issue_id);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].duration_sec, c.seconds);

    // Sends the pending write right here instead of running the queued task, so Jira holds the
    // worklog when the next line reads it.
    sync::sync_pass(app());
    auto remote = jira.worklogs(c.issue_id);
    ASSERT_EQ(remote.size(), 1u);
    EXPECT_EQ(remote[0].time_spent_seconds, static_cast<std::uint64_t>(c.seconds));

    // The revalidation replaces the row with Jira's: the day's total is what it was.
    t.clock->advance(120'001);
    auto fetched = range(true);
    ASSERT_TRUE(fetched) << fetched.error();
    auto after = worklogs_of(c.issue_id);
    ASSERT_EQ(after.size(), 1u);
    // The row must count as synced with its duration unchanged. Had the local value been kept to
    // the second, the total would jump at this point.
    EXPECT_EQ(after[0].sync_state, cache::SyncState::synced);
    EXPECT_EQ(after[0].duration_sec, c.seconds);
  }
}

// Issues are ordered by their newest worklog: C-3 at +4000 ms, U-4 at +3000 and U-5 at +1000. The
// second worklog of C-3 at +2000 adds an entry but no second issue. Only C-3 has a cached issue
// row, so the others are built from their worklogs and have an empty summary.
TEST_F(WorklogRangeTest, cache_answer_reads_cached_issues_and_stubs_the_rest_in_worklog_order) {
  ASSERT_TRUE(cache::upsert_issue(
      db(), cache::IssueCacheRow{.issue_key = "C-3", .issue_id = "30", .summary = "Cached"}));
  cache_synced("40", "U-4", {{"w-u", kMarch10 + 3000}});
  cache_synced("30", "C-3", {{"w-c1", kMarch10 + 2000}, {"w-c2", kMarch10 + 4000}});
  cache_synced("50", "U-5", {{"w-v", kMarch10 + 1000}});
  const auto [from, to] = jira::date_range_to_ms(kStart, kEnd);
  auto cached = commands::range_answer_from_cache(db(), kStart, kEnd, from, to);
  std::vector<std::string> issues;
  for (const auto& i : cached.issues) issues.push_back(cache::to_json(i).dump());
  EXPECT_EQ(issues, (std::vector<std::string>{R"({"issueKey":"C-3","issueId":"30","summary":"Cached"})",
                                              R"({"issueKey":"U-4","issueId":"40","summary":""})",
                                              R"({"issueKey":"U-5","issueId":"50","summary":""})"}));
  EXPECT_EQ(cached.entries.size(), 4u);
}

TEST_F(WorklogRangeTest, loads_refresh_stale_issues_in_batches_of_six_at_most_six_at_once) {
  std::vector<std::string> keys;
  for (int i = 0; i < 13; ++i) {
    const std::string key = "B-" + std::to_string(i);
    jira.seed_issue(issue(std::to_string(500 + i), key));
    seed_jira_worklog(std::to_string(500 + i), "2024-03-05T09:00:00.000+0000", 600);
    keys.push_back(key);
  }
  jira.set_search_result(keys);
  // The delay keeps requests open long enough to overlap; without it max_in_flight might not show
  // that they run side by side.
  jira.set_latency(std::chrono::milliseconds(20));
  // Eight threads are more than the six allowed at once, so the limit measured below comes from
  // the loader and not from the pool.
  auto pool = std::make_shared<platform::ThreadPoolRunner>(8);
  platform::App threaded = app_with(pool);

  ::testing::internal::CaptureStderr();
  auto answer = range_on(threaded);
  ASSERT_TRUE(answer) << answer.error();
  // The load runs on pool threads, so they must finish before the log, the counters and the memo
  // are read.
  pool->join();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(jira.request_count(fakes::Route::ListWorklogs), 13u);
  EXPECT_LE(jira.max_in_flight(), 6u);
  EXPECT_GE(jira.max_in_flight(), 2u);  // a batch really runs side by side
  EXPECT_EQ(progress_events(), 4u);     // batches of 6, 6 and 1, then the end
  EXPECT_NE(log.find("refreshed 13 issues, failed=false"), std::string::npos) << log;
  EXPECT_FALSE(range_memo->revalidation_running(kLabel));
}

TEST_F(WorklogRangeTest, per_issue_refresh_retries_after_800_and_2400_ms) {
  auto client = jira::jira_client_from_config();
  // Unlike the range search, this call also retries after an error status. Two failures leave the
  // third attempt to succeed, so both waits are used.
  jira.fail_next(fakes::Fault::with_status(500), 2, fakes::Route::ListWorklogs);
  EXPECT_TRUE(commands::refresh_range_issue_worklogs(app(), *client, "A-1", db()));
  EXPECT_EQ(t.sleeper->sleeps(), (std::vector<std::int64_t>{800, 2400}));
  EXPECT_TRUE(online());  // never touched by a per-issue refresh

  // Three drops exhaust the attempts for A-2. The failure is logged, but the app stays online and
  // the issue gets no covered time, so a later load still finds it in need of a refresh.
  jira.fail_next(fakes::Fault::of(fakes::FaultKind::Drop), 3, fakes::Route::ListWorklogs);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(commands::refresh_range_issue_worklogs(app(), *client, "A-2", db()));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[range] worklog refresh failed for A-2: HTTP error: "), std::string::npos) << log;
  EXPECT_TRUE(online());
  EXPECT_FALSE(*cache::get_issue_covered_at(db(), "A-2"));
}

// Pins both sides of each step: up to 30 issues are refreshed after one minute, 31 to 120 after
// three and more than that after ten, so long lists ask Jira less often. Force gives 0 whatever
// the size.
TEST_F(WorklogRangeTest, age_limit_grows_with_the_number_of_issues) {
  using commands::refresh_age_limit_ms;
  EXPECT_EQ(refresh_age_limit_ms(0, true), 0);
  EXPECT_EQ(refresh_age_limit_ms(30, false), 60000);
  EXPECT_EQ(refresh_age_limit_ms(31, false), 180000);
  EXPECT_EQ(refresh_age_limit_ms(120, false), 180000);
  EXPECT_EQ(refresh_age_limit_ms(121, false), 600000);
}

TEST_F(WorklogRangeTest, an_issue_covered_exactly_the_age_limit_ago_is_not_refreshed) {
  auto client = jira::jira_client_from_config();
  // The covered time is kept as a setting, in milliseconds written as text. A-1 is exactly 60,000
  // ms old and still fresh, while A-2 is one millisecond older and stale, so the comparison must
  // be strictly greater.
  ASSERT_TRUE(cache::set_setting(db(), "wl_issue_covered:A-1", std::to_string(now() - 60'000)));
  ASSERT_TRUE(cache::set_setting(db(), "wl_issue_covered:A-2", std::to_string(now() - 60'001)));
  std::vector<cache::IssueRecord> list(2);
  list[0].issue_key = "A-1";
  list[1].issue_key = "A-2";
  // The load is called directly here, so the test first sets the running mark that a request would
  // have set.
  ASSERT_TRUE(range_memo->begin_revalidation(kLabel, true, now()));
  commands::load_worklog_range(app(), *client, kLabel, kStart, kEnd, list, db(), false);
  const auto requests = jira.requests(fakes::Route::ListWorklogs);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].path.find("A-2"), std::string::npos);
}

TEST_F(WorklogRangeTest, throttle_counts_from_the_end_of_the_last_revalidation) {
  EXPECT_TRUE(range_memo->begin_revalidation("x", false, 1'000'000));
  // Force overrides the throttle but not a running load, so two loads of one range cannot overlap.
  EXPECT_FALSE(range_memo->begin_revalidation("x", true, 1'000'000));  // running
  range_memo->end_revalidation("x", 1'000'000);
  // The last load ended at 1,000,000, so 1,044,999 is 1 ms too early and 1,045,000 is the first
  // time allowed. A forced load may begin just 1 ms after the end.
  EXPECT_FALSE(range_memo->begin_revalidation("x", false, 1'044'999));
  EXPECT_TRUE(range_memo->begin_revalidation("x", false, 1'045'000));
  range_memo->end_revalidation("x", 1'045'000);
  EXPECT_TRUE(range_memo->begin_revalidation("x", true, 1'045'001));
}

TEST_F(WorklogRangeTest, a_load_whose_task_is_dropped_still_ends_its_mark) {
  platform::App dropping = app_with(std::make_shared<DroppingRunner>());
  auto answer = range_on(dropping);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->revalidating);
  // The runner destroyed the task without running it, so the mark has to end with the task's
  // destruction. If it stayed, the range would count as loading and no later request could begin a
  // load.
  EXPECT_FALSE(range_memo->revalidation_running(kLabel));
  t.clock->advance(45'000);
  auto again = range_on(dropping);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->revalidating);  // revalidated again later in the same run
}

TEST_F(WorklogRangeTest, a_load_that_ends_in_an_exception_still_ends_its_mark) {
  auto queue = std::make_shared<QueueRunner>();
  platform::App throwing = app_with(queue, std::make_shared<ThrowingBackend>());
  // The request succeeds because the throwing event is sent by the queued load, not by the
  // request.
  ASSERT_TRUE(range_on(throwing));
  ASSERT_TRUE(range_memo->revalidation_running(kLabel));
  ::testing::internal::CaptureStderr();
  // The exception must not get out of run_all(), or the test would fail here. The captured text is
  // thrown away, since only the mark matters.
  queue->run_all();
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(range_memo->revalidation_running(kLabel));
}

TEST_F(WorklogRangeTest, forgetting_the_connection_empties_the_memo) {
  // The load is left queued, so the memo holds a list and a running mark; clearing has to remove
  // both.
  ASSERT_TRUE(range());
  ASSERT_TRUE(range_memo->remembered_issues(kLabel));
  commands::clear_range_memo(app());
  EXPECT_FALSE(range_memo->remembered_issues(kLabel));
  EXPECT_FALSE(range_memo->revalidation_running(kLabel));
}

// Signing in again within the throttle of the last revalidation: the first
// answer fetches (and says so), and its load brings the day's worklogs.
TEST_F(WorklogRangeTest, the_first_answer_after_signing_in_again_fetches_the_range) {
  ASSERT_TRUE(range());
  t.runner->run_all();
  auto warm = range();
  ASSERT_TRUE(warm);
  ASSERT_EQ(warm->entries.size(), 2u);
  ASSERT_TRUE(commands::forget_config(app(), true, std::chrono::milliseconds(0)));
  // Puts the configuration back, as an online request without it would answer with a config error.
  write_config();
  const std::size_t searches = jira.request_count(fakes::Route::Search);
  auto first = range();
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->revalidating);
  // Checked before the load runs, so the extra search was made by the request itself. The clock
  // has not moved, so a surviving memo would have answered without it.
  EXPECT_GT(jira.request_count(fakes::Route::Search), searches);
  t.runner->run_all();
  auto shown = range();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->entries.size(), 2u);
}

TEST_F(WorklogRangeTest, a_load_begun_before_the_memo_was_emptied_does_not_bring_its_list_back) {
  // A covered range with an empty memo is answered from the cache, which moves the search into the
  // background load, where it can be interrupted.
  ASSERT_TRUE(cache::mark_range_covered(db(), kStart, kEnd));
  auto fast = range();  // begins a load that will search
  ASSERT_TRUE(fast);
  ASSERT_TRUE(fast->revalidating);
  // The load has started and is searching when the connection is forgotten.
  jira.fail_next(fakes::Fault::delayed(std::chrono::milliseconds(300)), 1, fakes::Route::Search);
  // run_all() blocks while the search is delayed, so it needs a thread of its own to let the test
  // clear the memo meanwhile.
  std::thread load([&] { t.runner->run_all(); });
  // Waits until the search has reached the fake Jira. Clearing earlier could come before the load
  // had begun, and the late result would not be tested.
  while (jira.request_count(fakes::Route::Search) == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  commands::clear_range_memo(app());
  // The load must be over before the memo is read: its search result arrives after the clearing
  // and has to be discarded.
  load.join();
  EXPECT_FALSE(range_memo->remembered_issues(kLabel));
}

// Offline with nothing cached gives empty lists, and comparing the text shows that they and the
// false flags are written out instead of omitted.
TEST_F(WorklogRangeTest, answer_json_has_all_six_keys_in_order) {
  set_online(false);
  auto answer = range();
  ASSERT_TRUE(answer);
  EXPECT_EQ(
      commands::to_json(*answer).dump(),
      R"({"issues":[],"entries":[],"partial":false,"fromCache":true,"offlineUncached":true,"revalidating":false})");
}

}  // namespace
}  // namespace quillo::testing

namespace quillo::testing {
namespace {

// The answer written without a tree of values is byte for byte the text the
// tree's dump gives, for odd texts too: quotes, backslashes, every control
// character, DEL, unicode beyond the BMP, invalid UTF-8 (replaced the same way),
// empty and absent values, and flags in every state.
TEST(WorklogRangeWriterTest, writes_what_the_tree_dump_writes) {
  std::string controls;
  // Collects the characters 1 to 31. NUL is tested by a text of its own below, which needs an
  // explicit length because a plain C string would end at the NUL.
  for (char c = 1; c < 0x20; ++c) controls += c;
  const std::vector<std::string> texts = {"",
                                          "plain",
                                          "quote \" and backslash \\ and slash /",
                                          controls,
                                          std::string("nul \0 inside", 12),
                                          "del \x7f",
                                          "Ünïcode Straße — ✓ 😀 𝄞",
                                          "invalid \xff\xfe and cut \xe2\x82",
                                          "overlong \xc0\xaf surrogate \xed\xa0\x80",
                                          "<script>&amp;</script>"};
  commands::WorklogRangeResult result;
  // Each field takes its text at a different offset, so the values of one row differ and swapped
  // fields would show. The remainders by 2, 3 and 4 mix present and absent optional values: row 1
  // has a comment, a sync state and a client id but no epic summary or time spent.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    cache::IssueRecord issue;
    issue.issue_key = "K-" + std::to_string(i);
    issue.issue_id = texts[i];
    issue.summary = texts[(i + 3) % texts.size()];
    if (i % 2 == 0) issue.epic_summary = texts[(i + 5) % texts.size()];
    if (i % 3 == 0) issue.time_spent = -static_cast<std::int64_t>(i) * 60;
    result.issues.push_back(issue);
    commands::WorklogRangeEntry entry;
    entry.issue_key = texts[(i + 1) % texts.size()];
    entry.worklog.id = texts[i];
    entry.worklog.issue_id = std::to_string(i);
    entry.worklog.author_account_id = texts[(i + 2) % texts.size()];
    entry.worklog.started = "2024-03-10T10:00:00.000+0000";
    // Row 1 gets the largest unsigned 64-bit value, which a writer using signed numbers would turn
    // negative; row 0 covers zero.
    entry.worklog.time_spent_seconds = i == 0 ? 0 : std::numeric_limits<std::uint64_t>::max() / i;
    if (i % 2 == 1) entry.worklog.comment = texts[(i + 4) % texts.size()];
    if (i % 3 != 0) entry.worklog.sync_state = "pending_create";
    if (i % 4 == 1) entry.worklog.client_id = texts[(i + 6) % texts.size()];
    result.entries.push_back(entry);
  }
  // Four flags have 16 combinations, one bit for each flag: 5, for example, sets partial and
  // offline_uncached. The number is printed when a combination fails.
  for (int flags = 0; flags < 16; ++flags) {
    result.partial = (flags & 1) != 0;
    result.from_cache = (flags & 2) != 0;
    result.offline_uncached = (flags & 4) != 0;
    result.revalidating = (flags & 8) != 0;
    EXPECT_EQ(commands::write_json(result), platform::json_text(commands::to_json(result))) << flags;
  }
  // Both lists are empty here, so the writer must place its brackets and commas right without any
  // element.
  EXPECT_EQ(commands::write_json(commands::WorklogRangeResult{}),
            platform::json_text(commands::to_json(commands::WorklogRangeResult{})));
}

// A written answer reaches the page as the text it was written as, inside the
// same envelope a tree of values gets.
TEST(WorklogRangeWriterTest, the_envelope_splices_the_written_text) {
  commands::WorklogRangeResult result;
  // The worklog is filled by position, so a change in the order of its fields changes what this
  // line sets.
  result.entries.push_back(
      commands::WorklogRangeEntry{"A-1", {"1", "10", "acc", "s", 60, std::nullopt, {}, {}}});
  const auto tree = commands::to_json(result);
  // The written text must be inserted as JSON. Were it treated as a string value, it would come
  // out quoted and escaped and differ from the tree's envelope.
  EXPECT_EQ(platform::answer_text("ok", platform::written_json(commands::write_json(result))),
            platform::json_text(platform::OrderedJson{{"ok", tree}}));
  EXPECT_EQ(platform::answer_text("ok", tree), platform::json_text(platform::OrderedJson{{"ok", tree}}));
  // An error text may hold invalid UTF-8 too, and the envelope must treat that byte just as the
  // tree's text does.
  EXPECT_EQ(platform::answer_text("err", platform::OrderedJson("no \xff")),
            platform::json_text(platform::OrderedJson{{"err", "no \xff"}}));
}

}  // namespace
}  // namespace quillo::testing
