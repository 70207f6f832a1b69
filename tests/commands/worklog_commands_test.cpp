/*
 * Runs the commands that create, update, move and delete worklogs and checks the traces they
 * leave: rows in the local store, the count of pending writes, events on the recording backend,
 * and tasks handed to the runner. A successful edit announces the worklog's start in milliseconds,
 * or 0 when none is known, and hands one background task to the runner. These tests do not run
 * that task, so the rows they read are the local ones. A refused or failed edit must leave no
 * event and no task behind. Events pile up during a test, so some tests clear the backend between
 * setup and the command they examine.
 */
#include <limits>

#include "commands/commands.h"
#include "fixture.h"
#include "jira/account.h"

namespace quillo::testing {
namespace {

class WorklogCommandsTest : public CommandsTest {
 protected:
  // ASSERT_TRUE returns from this helper alone, so after a failed upsert the test is marked failed
  // but its body runs on.
  void cache_issue(const std::string& key, const std::string& id, const std::string& summary) {
    cache::IssueCacheRow row;
    row.issue_key = key;
    row.issue_id = id;
    row.summary = summary;
    ASSERT_TRUE(cache::upsert_issue(db(), row));
  }

  // Uses EXPECT because a fatal assertion cannot stand in a function that returns a value. A
  // failed read gives an empty list, yet the test still fails, so a check for emptiness cannot
  // pass by accident.
  std::vector<cache::RecentIssue> recent() {
    auto list = cache::recent_issues(db(), 10);
    EXPECT_TRUE(list);
    return list ? *list : std::vector<cache::RecentIssue>{};
  }

  // Payloads come in the order of emission since the last clear, so after a single create index 0
  // belongs to worklog-saved and index 1 to pending-writes-changed.
  std::vector<Json> payloads() {
    std::vector<Json> out;
    for (const auto& e : t.backend->events()) out.push_back(e.payload);
    return out;
  }
};

// No cache row links id 10001 to a key, so the id stands in for the key, and the issue is kept out
// of the recent list.
TEST_F(WorklogCommandsTest, create_for_an_uncached_issue_uses_the_id_as_key_and_adds_no_recent_issue) {
  auto created = commands::create_worklog(app(), "10001", 5000, 30, std::nullopt);
  ASSERT_TRUE(created) << created.error();
  auto rows = all_worklogs();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].issue_key, "10001");
  EXPECT_EQ(rows[0].duration_sec,
            60);  // any duration is taken, also under a minute, and kept as Jira keeps it
  EXPECT_EQ(rows[0].author_account_id, "");
  EXPECT_TRUE(recent().empty());
  EXPECT_EQ(t.backend->event_names(), (std::vector<std::string>{"worklog-saved", "pending-writes-changed"}));
  EXPECT_EQ(payloads()[0], 5000);
  // The create has not been sent, so it counts as one pending write that has not failed.
  EXPECT_EQ(payloads()[1], Json::parse(R"({"count":1,"failed":0,"held":false})"));
  EXPECT_EQ(t.runner->spawned_count(), 1u);
  EXPECT_EQ(t.backend->posted_count(), 1u);
}

// The first create runs while just the setting is filled, the second when both sources are. The
// setting stays in the database throughout, so the second row shows that the managed id wins over
// it.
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
  // Two worklogs on the same cached issue make one recent entry, not two.
  EXPECT_EQ(recent().size(), 1u);
}

TEST_F(WorklogCommandsTest, update_without_a_start_keeps_and_announces_the_cached_start) {
  ASSERT_TRUE(commands::create_worklog(app(), "10001", 7000, 60, std::nullopt));
  const std::string id = all_worklogs().front().worklog_id;
  // Drops the create's events and its posted call, so what follows belongs to the update. The
  // runner is not cleared, which is why its count below is 2: one task from the create and one
  // from the update.
  t.backend->clear();
  ASSERT_TRUE(commands::update_worklog(app(), "10001", id, 120, std::nullopt, "changed"));
  EXPECT_EQ(all_worklogs().front().started_at_ms, 7000);
  EXPECT_EQ(all_worklogs().front().duration_sec, 120);
  EXPECT_EQ(payloads().front(), 7000);
  EXPECT_EQ(t.backend->posted_count(), 0u);  // an update asks for no tray rebuild
  EXPECT_EQ(t.runner->spawned_count(), 2u);
}

TEST_F(WorklogCommandsTest, update_of_a_worklog_with_no_known_start_is_refused_not_invented) {
  // Neither the call nor the store has a start for 55555. The command must fail before it queues
  // anything, as a pending write without a start could not be filled in later.
  auto updated = commands::update_worklog(app(), "10001", "55555", 120, std::nullopt, std::nullopt);
  ASSERT_FALSE(updated);
  EXPECT_TRUE(t.backend->events().empty());
  EXPECT_EQ(t.runner->spawned_count(), 0u);
  auto counts = cache::pending_write_counts(db());
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->pending, 0);
}

// A delete needs no cached row: it is still announced and still starts a task. With no row to take
// a start from, the payload falls back to 0.
TEST_F(WorklogCommandsTest, delete_of_an_uncached_worklog_announces_zero) {
  ASSERT_TRUE(commands::delete_worklog(app(), "10001", "55555"));
  EXPECT_EQ(t.backend->event_names(), (std::vector<std::string>{"worklog-saved", "pending-writes-changed"}));
  EXPECT_EQ(payloads().front(), 0);
  EXPECT_EQ(t.backend->posted_count(), 0u);
  EXPECT_EQ(t.runner->spawned_count(), 1u);
}

TEST_F(WorklogCommandsTest, move_answers_the_new_id_with_a_null_warning_and_rebuilds_the_tray) {
  cache_issue("NEW-1", "20002", "Target");
  // Issue 10001 is not cached, so this create adds no recent issue; the single recent entry
  // checked at the end comes from the move to NEW-1.
  ASSERT_TRUE(commands::create_worklog(app(), "10001", 9000, 60, std::nullopt));
  const std::string id = all_worklogs().front().worklog_id;
  t.backend->clear();
  auto moved = commands::move_worklog(app(), "10001", id, "10001", "20002", 9000, 60, std::nullopt);
  ASSERT_TRUE(moved) << moved.error();
  // Comparing the dumped text also fixes the order of the keys and that an absent warning is
  // written as null instead of being left out. The id is the one the worklog had before the move.
  EXPECT_EQ(to_json(*moved).dump(), R"({"newId":")" + id + R"(","warning":null})");
  EXPECT_EQ(all_worklogs().front().issue_key, "NEW-1");
  EXPECT_EQ(payloads().front(), 9000);
  EXPECT_EQ(t.backend->posted_count(), 1u);
  EXPECT_EQ(recent().size(), 1u);
}

TEST_F(WorklogCommandsTest, failed_store_edit_announces_nothing_and_starts_no_sync) {
  // The trigger makes SQLite abort inserts into worklogs with this message, which stands in for a
  // full disk. A TEMP trigger belongs to one connection, so it works because the commands write
  // through the same connection as the fixture.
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

// Values no worklog can have: INT64_MIN used to reach Jira as
// "1535-09-26T2547115198447:12:55.808", and 0 seconds is refused by Jira.
TEST_F(WorklogCommandsTest, out_of_range_start_or_duration_is_refused_and_nothing_is_queued) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();
  // One second past the longest accepted duration. The cast comes before the addition, so the sum
  // is formed in an unsigned 64-bit type.
  const std::uint64_t too_long = static_cast<std::uint64_t>(commands::kMaxDurationSec) + 1;
  struct Case {
    const char* name;
    std::int64_t start;
    std::uint64_t duration;
    std::string error;
  };
  // Each case spoils one argument and keeps the other valid, so the expected text shows which
  // check refused it. The start 253402300800000 is midnight UTC on 1 January 10000, one
  // millisecond after the last accepted start.
  const Case cases[] = {
      {"start_int64_min", kMin, 60,
       "startedAtMs -9223372036854775808 is not a date and time from 1970 to 9999"},
      {"start_before_1970", -1, 60, "startedAtMs -1 is not a date and time from 1970 to 9999"},
      {"start_after_9999", jira::kLastWritableMs + 1, 60,
       "startedAtMs 253402300800000 is not a date and time from 1970 to 9999"},
      {"start_int64_max", kMax, 60,
       "startedAtMs 9223372036854775807 is not a date and time from 1970 to 9999"},
      {"duration_zero", 5000, 0, "durationSec must be at least 1 second"},
      {"duration_that_overflows_the_end", 5000, too_long,
       "durationSec " + std::to_string(too_long) + " is too large"},
      {"duration_uint64_max", 5000, kHuge, "durationSec 18446744073709551615 is too large"},
  };
  for (const auto& c : cases) {
    auto created = commands::create_worklog(app(), "10001", c.start, c.duration, std::nullopt);
    ASSERT_FALSE(created) << c.name;
    EXPECT_EQ(created.error(), c.error) << c.name;
    // Worklog 500 is not in the store, yet update and move must give the same range error as
    // create, so the answer may not depend on finding the row.
    auto updated = commands::update_worklog(app(), "10001", "500", c.duration, c.start, std::nullopt);
    ASSERT_FALSE(updated) << c.name;
    EXPECT_EQ(updated.error(), c.error) << c.name;
    auto moved =
        commands::move_worklog(app(), "10001", "500", "A-1", "10002", c.start, c.duration, std::nullopt);
    ASSERT_FALSE(moved) << c.name;
    EXPECT_EQ(moved.error(), c.error) << c.name;
  }
  // Checked once after all 21 refused calls, seven cases with three commands each: a single leaked
  // row, pending write, task or event would show here.
  EXPECT_TRUE(all_worklogs().empty());
  auto counts = cache::pending_write_counts(db());
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->pending, 0);
  EXPECT_EQ(t.runner->spawned_count(), 0u);
  EXPECT_TRUE(t.backend->events().empty());
}

// The accepted side of the limits refused above: the epoch with one second, and the last start
// with the longest duration, whose end lies past the year 9999. The third worklog lasts 400 days,
// or 34,560,000 seconds, so a long duration as such is no reason to refuse.
TEST_F(WorklogCommandsTest, the_widest_start_and_duration_are_still_stored) {
  ASSERT_TRUE(commands::create_worklog(app(), "10001", 0, 1, std::nullopt));
  ASSERT_TRUE(commands::create_worklog(app(), "10001", jira::kLastWritableMs,
                                       static_cast<std::uint64_t>(commands::kMaxDurationSec), std::nullopt));
  ASSERT_TRUE(commands::create_worklog(app(), "10001", 1'700'000'000'000, 400 * 24 * 3600, "long"));
  EXPECT_EQ(all_worklogs().size(), 3u);
}

}  // namespace
}  // namespace quillo::testing
