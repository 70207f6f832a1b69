#include "jira/account.h"
#include "commands/commands.h"
#include "fixture.h"

namespace quillo::testing {
namespace {

class WorklogCommandsTest : public CommandsTest {
 protected:
  void cache_issue(const std::string& key, const std::string& id, const std::string& summary) {
    cache::IssueCacheRow row;
    row.issue_key = key;
    row.issue_id = id;
    row.summary = summary;
    ASSERT_TRUE(cache::upsert_issue(db(), row));
  }

  std::vector<cache::RecentIssue> recent() {
    auto list = cache::recent_issues(db(), 10);
    EXPECT_TRUE(list);
    return list ? *list : std::vector<cache::RecentIssue>{};
  }

  std::vector<Json> payloads() {
    std::vector<Json> out;
    for (const auto& e : t.backend->events()) out.push_back(e.payload);
    return out;
  }
};

TEST_F(WorklogCommandsTest, create_for_an_uncached_issue_uses_the_id_as_key_and_adds_no_recent_issue) {
  auto created = commands::create_worklog(app(), "10001", 5000, 30, std::nullopt);
  ASSERT_TRUE(created) << created.error();
  auto rows = all_worklogs();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].issue_key, "10001");
  EXPECT_EQ(rows[0].duration_sec, 30);  // any duration, also under a minute
  EXPECT_EQ(rows[0].author_account_id, "");
  EXPECT_TRUE(recent().empty());
  EXPECT_EQ(t.backend->event_names(), (std::vector<std::string>{"worklog-saved", "pending-writes-changed"}));
  EXPECT_EQ(payloads()[0], 5000);
  EXPECT_EQ(payloads()[1], Json::parse(R"({"count":1,"failed":0})"));
  EXPECT_EQ(t.runner->spawned_count(), 1u);
  EXPECT_EQ(t.backend->posted_count(), 1u);
}

TEST_F(WorklogCommandsTest, author_comes_from_the_managed_id_then_the_setting) {
  cache_issue("ABC-1", "10001", "Fix");
  ASSERT_TRUE(cache::set_setting(db(), "account_id", "from-setting"));
  ASSERT_TRUE(commands::create_worklog(app(), "10001", 1000, 60, "a"));
  account->id = "managed";
  ASSERT_TRUE(commands::create_worklog(app(), "10001", 2000, 60, "b"));
  auto rows = all_worklogs();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].author_account_id, "managed");  // newest start first
  EXPECT_EQ(rows[1].author_account_id, "from-setting");
  EXPECT_EQ(rows[1].issue_key, "ABC-1");
  EXPECT_EQ(recent().size(), 1u);
}

TEST_F(WorklogCommandsTest, update_without_a_start_keeps_and_announces_the_cached_start) {
  ASSERT_TRUE(commands::create_worklog(app(), "10001", 7000, 60, std::nullopt));
  const std::string id = all_worklogs().front().worklog_id;
  t.backend->clear();
  ASSERT_TRUE(commands::update_worklog(app(), "10001", id, 120, std::nullopt, "changed"));
  EXPECT_EQ(all_worklogs().front().started_at_ms, 7000);
  EXPECT_EQ(all_worklogs().front().duration_sec, 120);
  EXPECT_EQ(payloads().front(), 7000);
  EXPECT_EQ(t.backend->posted_count(), 0u);  // an update asks for no tray rebuild
  EXPECT_EQ(t.runner->spawned_count(), 2u);
}

TEST_F(WorklogCommandsTest, update_of_a_worklog_with_no_known_start_is_refused_not_invented) {
  auto updated = commands::update_worklog(app(), "10001", "55555", 120, std::nullopt, std::nullopt);
  ASSERT_FALSE(updated);
  EXPECT_TRUE(t.backend->events().empty());
  EXPECT_EQ(t.runner->spawned_count(), 0u);
  auto counts = cache::pending_write_counts(db());
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->pending, 0);
}

TEST_F(WorklogCommandsTest, delete_of_an_uncached_worklog_announces_zero) {
  ASSERT_TRUE(commands::delete_worklog(app(), "10001", "55555"));
  EXPECT_EQ(t.backend->event_names(), (std::vector<std::string>{"worklog-saved", "pending-writes-changed"}));
  EXPECT_EQ(payloads().front(), 0);
  EXPECT_EQ(t.backend->posted_count(), 0u);
  EXPECT_EQ(t.runner->spawned_count(), 1u);
}

TEST_F(WorklogCommandsTest, move_answers_the_new_id_with_a_null_warning_and_rebuilds_the_tray) {
  cache_issue("NEW-1", "20002", "Target");
  ASSERT_TRUE(commands::create_worklog(app(), "10001", 9000, 60, std::nullopt));
  const std::string id = all_worklogs().front().worklog_id;
  t.backend->clear();
  auto moved = commands::move_worklog(app(), "10001", id, "10001", "20002", 9000, 60, std::nullopt);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(to_json(*moved).dump(), R"({"newId":")" + id + R"(","warning":null})");
  EXPECT_EQ(all_worklogs().front().issue_key, "NEW-1");
  EXPECT_EQ(payloads().front(), 9000);
  EXPECT_EQ(t.backend->posted_count(), 1u);
  EXPECT_EQ(recent().size(), 1u);
}

TEST_F(WorklogCommandsTest, failed_store_edit_announces_nothing_and_starts_no_sync) {
  exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON worklogs BEGIN SELECT RAISE(ABORT, 'no space'); END;");
  auto created = commands::create_worklog(app(), "10001", 1, 60, std::nullopt);
  ASSERT_FALSE(created);
  EXPECT_NE(created.error().find("no space"), std::string::npos);
  auto moved = commands::move_worklog(app(), "10001", "777", "ABC-1", "20002", 1, 60, std::nullopt);
  ASSERT_FALSE(moved);
  EXPECT_TRUE(t.backend->events().empty());
  EXPECT_EQ(t.backend->posted_count(), 0u);
  EXPECT_EQ(t.runner->spawned_count(), 0u);
}

}  // namespace
}  // namespace quillo::testing
