// A queue held for the account that owns it: nothing is sent and nothing
// dropped, across a restart of the program, until the hold is released.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cache/write_hold.h"
#include "jira_fixture.h"
#include "sync/events.h"

namespace quillo::sync::test {
namespace {

using HeldWrites = JiraFixture;

TEST_F(HeldWrites, held_queue_waits_across_a_restart_and_goes_once_when_released) {
  create("10001", "AB-1", kStart, 1800, "kept for its account");
  ASSERT_TRUE(cache::set_pending_writes_held(*db, true).has_value());
  run_pass();
  probe_and_drain();
  EXPECT_EQ(jira.request_count(), 0u) << "a held write is not sent";
  EXPECT_EQ(get_pending_writes_summary(*db), (PendingWritesPayload{1, 0, true}));
  EXPECT_EQ(events_named("pending-writes-changed").back().payload.dump(),
            R"({"count":1,"failed":0,"held":true})");

  // The program starts again on the same store.
  t.runner->run_all();
  db.reset();
  auto reopened = cache::open_database(db_path(), t.clock.get());
  ASSERT_TRUE(reopened.has_value());
  testing::TestApp restarted;
  register_states(restarted.app, *reopened);
  spawn_sync_pass(restarted.app);
  sync_loop_turn(restarted.app);
  restarted.runner->run_all();
  EXPECT_EQ(jira.request_count(), 0u) << "the hold outlives the restart";
  EXPECT_EQ(get_pending_writes_summary(**reopened), (PendingWritesPayload{1, 0, true}));

  ASSERT_TRUE(cache::set_pending_writes_held(**reopened, false).has_value());
  for (int i = 0; i < 3; ++i) {
    spawn_sync_pass(restarted.app);
    sync_loop_turn(restarted.app);
    restarted.runner->run_all();
  }
  EXPECT_EQ(jira.request_count(Route::AddWorklog), 1u);
  ASSERT_EQ(jira.worklogs("10001").size(), 1u) << "released, the write goes once";
  EXPECT_EQ(get_pending_writes_summary(**reopened), (PendingWritesPayload{0, 0, false}));
  db = *reopened;
}

// The store's side of the pass claims writes ahead and books beside the
// requests; the hold is still read before each request.
TEST_F(HeldWrites, hold_set_while_a_write_is_on_the_wire_stops_the_pass_before_the_next) {
  for (int i = 0; i < 3; ++i) create("10001", "AB-1", kStart + 3'600'000 * i, 600);
  jira.fail_next(Fault::delayed(std::chrono::milliseconds(300)), 1, Route::AddWorklog);
  std::thread logout([this] {
    while (jira.request_count(Route::AddWorklog) == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(cache::set_pending_writes_held(*db, true).has_value());
  });
  run_pass();
  logout.join();
  EXPECT_EQ(jira.request_count(Route::AddWorklog), 1u) << "only the write already on the wire goes";
  const auto left = writes();
  ASSERT_EQ(left.size(), 2u);
  for (const auto& w : left) {
    EXPECT_EQ(w.status, cache::WriteStatus::queued);
    EXPECT_EQ(w.write.attempts, 0) << "never sent";
  }
}

// The hold cannot be read once the pass has claimed its write: the write is
// held all the same, and given back unsent.
TEST_F(HeldWrites, a_hold_that_cannot_be_read_when_a_write_is_about_to_go_holds_it) {
  create("10001", "AB-1", kStart, 600);
  auto hooks = std::make_shared<SyncPassHooks>();
  hooks->before_write = [this](const cache::PendingWrite&) {
    raw_sql("ALTER TABLE app_settings RENAME TO app_settings_away");
  };
  t.app.manage(hooks);
  run_pass();
  EXPECT_EQ(jira.request_count(Route::AddWorklog), 0u) << "an unreadable hold counts as held";
  raw_sql("ALTER TABLE app_settings_away RENAME TO app_settings");
  const auto left = writes();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].status, cache::WriteStatus::queued);
  EXPECT_EQ(left[0].write.attempts, 0);
}

// A held queue is not even claimed: every claim, with or without a watcher of
// the hold, reads it first.
TEST_F(HeldWrites, a_held_queue_claims_nothing) {
  create("10001", "AB-1", kStart, 600);
  ASSERT_TRUE(cache::set_pending_writes_held(*db, true).has_value());
  auto plain = cache::book_and_claim_writes(*db, cache::BookAndClaim{.claims = 3});
  ASSERT_TRUE(plain.has_value());
  EXPECT_TRUE(plain->held);
  EXPECT_TRUE(plain->claimed.empty());
  cache::HoldSeenUnderLock watcher;
  auto watched = cache::book_and_claim_writes(*db, cache::BookAndClaim{.claims = 3}, &watcher);
  ASSERT_TRUE(watched.has_value());
  EXPECT_TRUE(watched->claimed.empty());
  EXPECT_EQ(only_write().status, cache::WriteStatus::queued);
}

TEST_F(HeldWrites, clearing_the_cache_releases_the_hold) {
  ASSERT_TRUE(cache::set_pending_writes_held(*db, true).has_value());
  ASSERT_TRUE(cache::clear_cache(*db).has_value());
  EXPECT_EQ(cache::pending_writes_held(*db), false);
  create("10001", "AB-1", kStart, 600);
  run_pass();
  EXPECT_EQ(jira.worklogs("10001").size(), 1u) << "the next account's writes are not held";
}

}  // namespace
}  // namespace quillo::sync::test
