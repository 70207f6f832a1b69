// An edit made while a pass holds the worklog's write: claimed and waiting its
// turn, on the wire, or given back unsent. Jira receives one write for each
// run of edits it did not see yet, and ends holding what the store holds.
#include <gtest/gtest.h>

#include <thread>

#include "jira_fixture.h"

namespace quillo::sync::test {
namespace claimed_edit {

using ClaimedEdit = JiraFixture;

enum class Moment { claimed, being_sent, given_back };

TEST_F(ClaimedEdit, an_edit_at_any_moment_of_a_pass_reaches_jira_once_as_the_store_holds_it) {
  struct Case {
    const char* name;
    Moment moment;
    std::size_t puts;  // an edit of a create already on the wire follows it as an update
  };
  const Case cases[] = {
      {"claimed_behind_the_one_on_the_wire", Moment::claimed, 0},
      {"on_the_wire", Moment::being_sent, 1},
      {"given_back_when_the_app_went_offline", Moment::given_back, 0},
  };
  std::int64_t start = kStart;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    jira.reset();
    jira.set_myself(fakes::FakeUser{
        .account_id = kAccount, .display_name = "Me", .email_address = std::nullopt, .avatar_urls = {}});
    jira.seed_issue(fakes::make_issue("10001", "AB-1", "First"));
    set_connectivity(t.app, true);
    start += 86'400'000;
    const std::string first = create("10001", "AB-1", start, 600, "one");
    const std::string second = create("10001", "AB-1", start + 3'600'000, 600, "two");
    jira.fail_next(Fault::of(FaultKind::Gate), 1, Route::AddWorklog);

    std::thread pass([&] { sync_pass(t.app); });
    // The first create is on the wire; the second is claimed behind it.
    ASSERT_TRUE(jira.wait_for_requests(Route::AddWorklog, 1, std::chrono::seconds(20)));
    const std::string edited = c.moment == Moment::being_sent ? first : second;
    ASSERT_TRUE(cache::update_worklog_offline(*db, "10001", edited, start + 7'200'000, 1200, std::nullopt));
    if (c.moment == Moment::given_back) set_connectivity(t.app, false);
    jira.release_hangs();
    pass.join();
    t.runner->run_all();
    if (c.moment == Moment::given_back) {
      EXPECT_EQ(jira.request_count(Route::AddWorklog), 1u);
      EXPECT_EQ(writes().size(), 1u) << "the edit folded into the create given back";
      set_connectivity(t.app, true);
      run_pass();
    }

    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(jira.request_count(Route::AddWorklog), 2u);
    EXPECT_EQ(jira.request_count(Route::UpdateWorklog), c.puts);
    const auto remote = jira.worklogs("10001");
    ASSERT_EQ(remote.size(), 2u);
    for (const auto& worklog : remote) {
      const auto stored = row(worklog.id);
      ASSERT_TRUE(stored) << worklog.id;
      EXPECT_EQ(stored->sync_state, cache::SyncState::synced);
      EXPECT_EQ(jira::parse_jira_started(worklog.started), stored->started_at_ms);
      EXPECT_EQ(static_cast<std::int64_t>(worklog.time_spent_seconds), stored->duration_sec);
      EXPECT_EQ(jira::adf_to_text(worklog.comment), stored->comment);
    }
    EXPECT_EQ(jira.worklogs("10001")[0].time_spent_seconds + jira.worklogs("10001")[1].time_spent_seconds,
              1800u);
    raw_sql("DELETE FROM worklogs");
  }
}

}  // namespace claimed_edit
}  // namespace quillo::sync::test
