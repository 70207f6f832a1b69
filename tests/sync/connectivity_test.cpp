/*
 * Drives the connectivity state with reported outcomes and checks what follows from them. The
 * fixture tests set a fake clock, call set_connectivity, then read the stored payload, the
 * captured events and the runner's count of spawned tasks. Those tasks are only counted, since
 * nothing here runs the runner. The last two tests stand apart: one uses an app with no state
 * registered, the other compares payloads as JSON text.
 */
#include "sync/connectivity.h"

#include <gtest/gtest.h>

#include "sync/events.h"
#include "sync_fixture.h"
#include "test_support.h"

namespace quillo::sync {
namespace {

using testing::TestApp;

// The sync states on a fresh database without a configuration: the passes that
// a change to online starts end at once.
using ConnectivityFixture = test::SyncFixture;

TEST_F(ConnectivityFixture, starts_online_since_zero) {
  EXPECT_EQ(get_connectivity(*conn), (ConnectivityPayload{true, 0}));
  EXPECT_TRUE(is_online(t.app));
}

TEST_F(ConnectivityFixture, unchanged_value_emits_nothing_and_starts_no_pass) {
  t.clock->set(5000);
  set_connectivity(t.app, true);
  EXPECT_TRUE(t.backend->events().empty());
  EXPECT_EQ(t.runner->spawned_count(), 0u);
  // The time of the last change, not of the last check: it stays 0 although the clock reads 5000.
  EXPECT_EQ(get_connectivity(*conn).since, 0);
  EXPECT_EQ(conn->last_check, 5000) << "every outcome is recorded as the time of the last check";
}

TEST_F(ConnectivityFixture, going_offline_emits_once_and_starts_no_pass) {
  t.clock->set(7000);
  set_connectivity(t.app, false);
  // Repeats the value just set, so a second event here would make the count below 2.
  set_connectivity(t.app, false);
  auto changed = events_named("connectivity-changed");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].payload.dump(), R"({"online":false,"since":7000})");
  EXPECT_EQ(t.runner->spawned_count(), 0u);
  EXPECT_FALSE(is_online(t.app));
}

TEST_F(ConnectivityFixture, coming_back_online_emits_and_starts_one_pass) {
  set_connectivity(t.app, false);
  t.clock->set(9000);
  set_connectivity(t.app, true);
  set_connectivity(t.app, true);
  auto changed = events_named("connectivity-changed");
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[1].payload.dump(), R"({"online":true,"since":9000})");
  // Three calls, one pass: going offline starts none, the change back starts one, the repeat none.
  EXPECT_EQ(t.runner->spawned_count(), 1u);
  EXPECT_EQ(get_connectivity(*conn), (ConnectivityPayload{true, 9000}));
}

TEST(ConnectivityUnregistered, is_a_programming_error_never_a_silent_default) {
  TestApp t;
  EXPECT_THROW((void)is_online(t.app), platform::MissingState);
  EXPECT_THROW(set_connectivity(t.app, false), platform::MissingState);
  // The throw comes before any side effect: no event and no task.
  EXPECT_TRUE(t.backend->events().empty());
  EXPECT_EQ(t.runner->spawned_count(), 0u);
}

TEST(SyncEvents, payloads_keep_their_key_order) {
  EXPECT_EQ(to_json(PendingWritesPayload{3, 1}).dump(), R"({"count":3,"failed":1,"held":false})");
  EXPECT_EQ(to_json(WorklogReconciledPayload{"tmp_1", "10001"}).dump(),
            R"({"tempId":"tmp_1","realId":"10001"})");
  // An absent key is written as null, not left out.
  EXPECT_EQ(to_json(SyncWarningPayload{"m", std::nullopt}).dump(), R"({"message":"m","issueKey":null})");
  EXPECT_EQ(to_json(SyncWarningPayload{"m", "AB-1"}).dump(), R"({"message":"m","issueKey":"AB-1"})");
}

}  // namespace
}  // namespace quillo::sync
