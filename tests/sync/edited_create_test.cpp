// A create whose first try reached Jira with its answer lost, then edited:
// however the retries went, Jira ends with one worklog of this user, holding
// the edited values, and a colleague's lookalike is never taken for it.
#include <gtest/gtest.h>

#include "jira/api.h"
#include "jira_fixture.h"

namespace quillo::sync::test {
namespace {

using EditedCreate = JiraFixture;

// The one field the edit changes; the other two are passed again with their old values.
enum class Edit { start, duration, comment };

TEST_F(EditedCreate, edit_of_a_create_tried_once_leaves_one_worklog_with_the_edited_values) {
  struct Case {
    const char* name;
    // ApplyThenDrop leaves a copy in Jira whose answer is lost; Drop leaves none, so the retry has
    // to create the worklog.
    FaultKind first_try;  // how the first POST ended
    // When true, listing worklogs answers 403 until the write is marked failed, and only then is
    // the edit made.
    bool look_up_refused_until_failed;
    Edit edit;
    bool colleague_lookalike;
  };
  const Case cases[] = {
      {"look_up_answered_start_edited", FaultKind::ApplyThenDrop, false, Edit::start, false},
      {"look_up_answered_duration_edited", FaultKind::ApplyThenDrop, false, Edit::duration, false},
      {"look_up_answered_comment_edited", FaultKind::ApplyThenDrop, false, Edit::comment, false},
      {"look_up_refused_start_edited", FaultKind::ApplyThenDrop, true, Edit::start, false},
      {"look_up_refused_duration_edited", FaultKind::ApplyThenDrop, true, Edit::duration, false},
      {"look_up_refused_comment_edited", FaultKind::ApplyThenDrop, true, Edit::comment, false},
      {"colleague_lookalike_beside_the_copy", FaultKind::ApplyThenDrop, true, Edit::start, true},
      {"colleague_lookalike_and_no_copy", FaultKind::Drop, true, Edit::duration, true},
      {"colleague_lookalike_no_copy_look_up_answered", FaultKind::Drop, false, Edit::comment, true},
  };
  const std::string colleague = "acc-colleague";
  std::int64_t start = kStart;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    jira.reset();
    jira.set_myself(fakes::FakeUser{
        .account_id = kAccount, .display_name = "Me", .email_address = std::nullopt, .avatar_urls = {}});
    jira.seed_issue(fakes::make_issue("10001", "AB-1", "First"));
    raw_sql("DELETE FROM pending_writes; DELETE FROM worklogs;");
    // Moves one day on (86,400,000 ms), so no case shares a start with an earlier one.
    start += 86'400'000;
    if (c.colleague_lookalike) {
      // Same issue, start, duration and comment as the create below; only the author tells the two
      // apart.
      jira.seed_worklog(fakes::FakeWorklog{.id = "",
                                           .issue_id = "10001",
                                           .author_account_id = colleague,
                                           .author_display_name = "Colleague",
                                           .started = jira::format_jira_started(start),
                                           .time_spent_seconds = 1800,
                                           .comment = jira::adf_from_text("Standup")});
    }
    const std::string tmp = create("10001", "AB-1", start, 1800, "Standup");
    jira.fail_next(Fault::of(c.first_try), 1, Route::AddWorklog);
    run_pass();
    // The lost answer has taken the app offline, so the tries below go through the loop's probe.
    ASSERT_FALSE(is_online(t.app));

    if (c.look_up_refused_until_failed) {
      jira.set_route_fault(Route::ListWorklogs, Fault::with_status(403, "no permission to browse"));
      // Each round moves the clock ten minutes, so that a put-off retry comes due. The bound of 8
      // keeps a write that never fails from looping forever; the assertion after the loop reports
      // it.
      for (int i = 0; i < 8 && only_write().status != cache::WriteStatus::failed; ++i) {
        probe_and_drain();
        t.clock->advance(600'000);
      }
      ASSERT_EQ(only_write().status, cache::WriteStatus::failed);
      // Lifts the 403, so a look-up made after the edit can be answered.
      jira.clear_faults();
    }

    std::int64_t new_start = start;
    std::int64_t new_duration = 1800;
    std::string new_comment = "Standup";
    if (c.edit == Edit::start) new_start = start + 15 * 60'000;
    if (c.edit == Edit::duration) new_duration = 2700;
    if (c.edit == Edit::comment) new_comment = "Standup and planning";
    // The edit names the worklog by its temporary id, as the store has not learnt Jira's. For a
    // start edit, new_start is 900,000 ms later while 1800 and "Standup" go along unchanged.
    ASSERT_TRUE(cache::update_worklog_offline(*db, "10001", tmp, new_start, new_duration, new_comment));

    for (int i = 0; i < 6 && !writes().empty(); ++i) {
      // Covers both states: the probe brings an offline app back, and run_pass then sends what is
      // still queued.
      probe_and_drain();
      run_pass();
      t.clock->advance(600'000);
    }
    EXPECT_TRUE(writes().empty());
    std::vector<fakes::FakeWorklog> own;
    std::vector<fakes::FakeWorklog> others;
    // Sorted by author, so a second copy of the user's worklog shows up in own and cannot pass for
    // the colleague's.
    for (auto& w : jira.worklogs("10001")) (w.author_account_id == kAccount ? own : others).push_back(w);
    ASSERT_EQ(own.size(), 1u) << "one worklog for one timer";
    EXPECT_EQ(jira::parse_jira_started(own[0].started), new_start);
    EXPECT_EQ(own[0].time_spent_seconds, static_cast<std::uint64_t>(new_duration));
    EXPECT_EQ(own[0].comment, jira::adf_from_text(new_comment));
    ASSERT_EQ(others.size(), c.colleague_lookalike ? 1u : 0u);
    if (c.colleague_lookalike) {
      EXPECT_EQ(others[0].comment, jira::adf_from_text("Standup")) << "the colleague's worklog is left alone";
      EXPECT_EQ(others[0].time_spent_seconds, 1800u);
    }
    // Looked up by Jira's id: finding the row shows that the temporary id was replaced in the
    // store.
    auto local = row(own[0].id);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->sync_state, cache::SyncState::synced);
    EXPECT_EQ(local->started_at_ms, new_start);
  }
}

}  // namespace
}  // namespace quillo::sync::test
