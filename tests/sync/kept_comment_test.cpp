// An edit given no comment leaves the worklog's comment as it is: in the store,
// in the writes it folds into, and in Jira, whatever the edit and whether the
// worklog reached Jira before it. A comment cleared is sent as cleared.
#include <gtest/gtest.h>

#include "jira/api.h"
#include "jira_fixture.h"

namespace quillo::sync::test {
namespace kept_comment {

using KeptComment = JiraFixture;

constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kDay = 24 * kHour;

enum class Edit { duration, start, day, issue };

const char* edit_name(Edit edit) {
  switch (edit) {
    case Edit::duration:
      return "duration";
    case Edit::start:
      return "start";
    case Edit::day:
      return "day";
    case Edit::issue:
      return "issue";
  }
  return "";
}

struct Outcome {
  std::string issue_id;
  std::string worklog_id;  // the id the edit answers, or the one it edited
};

// Applies one edit without a comment, as the Time Log row sends it.
Outcome apply_edit(cache::Database& db, Edit edit, const std::string& worklog_id, std::int64_t start,
                   std::int64_t duration, const std::optional<std::string>& comment = std::nullopt) {
  switch (edit) {
    case Edit::duration:
      EXPECT_TRUE(cache::update_worklog_offline(db, "10001", worklog_id, start, duration + 60, comment));
      return {"10001", worklog_id};
    case Edit::start:
      EXPECT_TRUE(cache::update_worklog_offline(db, "10001", worklog_id, start + kHour, duration, comment));
      return {"10001", worklog_id};
    case Edit::day:
      EXPECT_TRUE(cache::update_worklog_offline(db, "10001", worklog_id, start + kDay, duration, comment));
      return {"10001", worklog_id};
    case Edit::issue: {
      auto moved = cache::move_worklog_offline(db, kAccount, "10001", worklog_id, "AB-1", "10002", "CD-2",
                                               start, duration, comment);
      EXPECT_TRUE(moved.has_value());
      return {"10002", moved.value_or("")};
    }
  }
  return {};
}

std::optional<std::string> text_of(const fakes::FakeWorklog& worklog) {
  return jira::adf_to_text(worklog.comment);
}

TEST_F(KeptComment, every_edit_keeps_the_comment_online_and_offline) {
  const Edit edits[] = {Edit::duration, Edit::start, Edit::day, Edit::issue};
  std::int64_t start = kStart;
  for (const bool offline : {false, true}) {
    for (const Edit edit : edits) {
      SCOPED_TRACE(std::string(offline ? "offline " : "online ") + edit_name(edit));
      jira.reset();
      jira.set_myself(fakes::FakeUser{
          .account_id = kAccount, .display_name = "Me", .email_address = std::nullopt, .avatar_urls = {}});
      jira.seed_issue(fakes::make_issue("10001", "AB-1", "First"));
      jira.seed_issue(fakes::make_issue("10002", "CD-2", "Second"));
      start += 2 * kDay;
      set_connectivity(t.app, !offline);
      std::string id = create("10001", "AB-1", start, 600, "note");
      if (!offline) {
        run_pass();
        ASSERT_EQ(jira.worklogs("10001").size(), 1u);
        id = jira.worklogs("10001")[0].id;
      }
      const Outcome after = apply_edit(*db, edit, id, start, 600);
      t.runner->run_all();  // the passes the edits spawn find the app offline
      if (offline) {
        EXPECT_EQ(jira.request_count(Route::Any), 0u);
        set_connectivity(t.app, true);
      }
      run_pass();
      EXPECT_TRUE(writes().empty());

      // Jira: one worklog, on the issue it ends on, with the comment.
      ASSERT_EQ(jira.all_worklogs().size(), 1u);
      const auto remote = jira.worklogs(after.issue_id);
      ASSERT_EQ(remote.size(), 1u);
      EXPECT_EQ(text_of(remote[0]), "note");
      // Offline, the edit folded into the create: one write reached Jira.
      if (offline) {
        EXPECT_EQ(jira.request_count(Route::AddWorklog), 1u);
        EXPECT_EQ(jira.request_count(Route::UpdateWorklog), 0u);
      }
      // The store, which the page is answered from, holds the same.
      const auto stored = row(remote[0].id);
      ASSERT_TRUE(stored);
      EXPECT_EQ(stored->comment, "note");
      EXPECT_EQ(stored->sync_state, cache::SyncState::synced);
      raw_sql("DELETE FROM worklogs");
    }
  }
}

// A row an earlier version stored with no comment after an edit: the store
// cannot know whether Jira holds one, so the move reads it from Jira.
TEST_F(KeptComment, a_move_of_a_row_whose_comment_the_store_lost_reads_it_from_jira) {
  const std::string id = jira.seed_worklog(fakes::FakeWorklog{
      .id = "",
      .issue_id = "10001",
      .author_account_id = kAccount,
      .author_display_name = "Me",
      .started = jira::format_jira_started(kStart),
      .time_spent_seconds = 600,
      .comment = jira::adf_from_text("kept in Jira"),
  });
  ASSERT_TRUE(cache::replace_synced_worklogs(
      *db, "10001", {cache::FetchedWorklog{id, "10001", "AB-1", kAccount, kStart, 600, std::string("x")}}));
  // What the migration leaves of such a row.
  raw_sql("UPDATE worklogs SET comment = NULL; INSERT INTO worklog_comment_unknown VALUES ('" + id + "')");
  auto moved = cache::move_worklog_offline(*db, kAccount, "10001", id, "AB-1", "10002", "CD-2", kStart, 600,
                                           std::nullopt);
  ASSERT_TRUE(moved.has_value());
  run_pass();
  EXPECT_TRUE(writes().empty());
  EXPECT_TRUE(jira.worklogs("10001").empty());
  const auto remote = jira.worklogs("10002");
  ASSERT_EQ(remote.size(), 1u);
  EXPECT_EQ(text_of(remote[0]), "kept in Jira");
  EXPECT_EQ(jira.request_count(Route::ListWorklogs), 1u) << "read once, before the create";

  // A row whose comment the store knows to be none moves without asking Jira.
  jira.clear_requests();
  auto again = cache::move_worklog_offline(*db, kAccount, "10002", remote[0].id, "CD-2", "10001", "AB-1",
                                           kStart, 600, "");
  ASSERT_TRUE(again.has_value());
  run_pass();
  EXPECT_EQ(jira.request_count(Route::ListWorklogs), 0u);
  ASSERT_EQ(jira.worklogs("10001").size(), 1u);
  EXPECT_EQ(text_of(jira.worklogs("10001")[0]).value_or(""), "") << "a comment cleared with the move";
  const auto moved_back = jira.worklogs("10001")[0].id;
  jira.clear_requests();
  ASSERT_TRUE(cache::move_worklog_offline(*db, kAccount, "10001", moved_back, "AB-1", "10002", "CD-2", kStart,
                                          600, std::nullopt));
  run_pass();
  EXPECT_EQ(jira.request_count(Route::ListWorklogs), 0u);
}

TEST_F(KeptComment, a_comment_cleared_is_cleared_in_jira_and_in_the_store) {
  for (const bool offline : {false, true}) {
    SCOPED_TRACE(offline ? "offline" : "online");
    jira.reset();
    jira.set_myself(fakes::FakeUser{
        .account_id = kAccount, .display_name = "Me", .email_address = std::nullopt, .avatar_urls = {}});
    jira.seed_issue(fakes::make_issue("10001", "AB-1", "First"));
    const std::int64_t start = kStart + (offline ? kDay : 0);
    set_connectivity(t.app, true);
    std::string id = create("10001", "AB-1", start, 600, "note");
    run_pass();
    id = jira.worklogs("10001").at(0).id;
    set_connectivity(t.app, !offline);
    ASSERT_TRUE(cache::update_worklog_offline(*db, "10001", id, start, 600, ""));
    // A later edit given no comment keeps it cleared.
    ASSERT_TRUE(cache::update_worklog_offline(*db, "10001", id, start, 900, std::nullopt));
    set_connectivity(t.app, true);
    run_pass();
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(text_of(jira.worklogs("10001").at(0)).value_or(""), "");
    EXPECT_EQ(jira.worklogs("10001").at(0).time_spent_seconds, 900u);
    EXPECT_EQ(row(id)->comment, std::nullopt);
    raw_sql("DELETE FROM worklogs");
  }
}

// Offline, each edit spawns a pass; none claims anything, so every edit folds
// into the create and Jira receives it once, with the last values.
TEST_F(KeptComment, an_offline_create_edited_three_times_reaches_jira_as_one_create) {
  set_connectivity(t.app, false);
  const std::string tmp = create("10001", "AB-1", kStart, 600, "note");
  t.runner->run_all();
  ASSERT_TRUE(cache::update_worklog_offline(*db, "10001", tmp, kStart, 900, std::nullopt));
  spawn_sync_pass(t.app);
  t.runner->run_all();
  ASSERT_TRUE(cache::update_worklog_offline(*db, "10001", tmp, kStart + kHour, 900, std::nullopt));
  spawn_sync_pass(t.app);
  t.runner->run_all();
  ASSERT_TRUE(cache::update_worklog_offline(*db, "10001", tmp, kStart + kHour, 1200, "last"));
  spawn_sync_pass(t.app);
  t.runner->run_all();
  EXPECT_EQ(writes().size(), 1u);
  // An offline pass does not touch the queue at all: nothing was claimed.
  const std::int64_t last_change = only_write().updated_at_ms;
  t.clock->advance(1000);
  spawn_sync_pass(t.app);
  t.runner->run_all();
  EXPECT_EQ(only_write().updated_at_ms, last_change);
  set_connectivity(t.app, true);
  run_pass();
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(jira.request_count(Route::AddWorklog), 1u);
  EXPECT_EQ(jira.request_count(Route::UpdateWorklog), 0u);
  const auto remote = jira.worklogs("10001");
  ASSERT_EQ(remote.size(), 1u);
  EXPECT_EQ(remote[0].time_spent_seconds, 1200u);
  EXPECT_EQ(jira::parse_jira_started(remote[0].started), kStart + kHour);
  EXPECT_EQ(text_of(remote[0]), "last");
}

}  // namespace kept_comment
}  // namespace quillo::sync::test
