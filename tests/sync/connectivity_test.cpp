#include "sync/connectivity.h"

#include <gtest/gtest.h>

#include "sync/events.h"
#include "test_support.h"

namespace quillo::sync {
namespace {

using testing::TestApp;

struct ConnectivityFixture : ::testing::Test {
  TestApp t;
  std::shared_ptr<Connectivity> conn = std::make_shared<Connectivity>();
  void SetUp() override { t.app.manage(conn); }
  // A spawned task holds a copy of the App, which holds the runner: running
  // what is left breaks that cycle.
  void TearDown() override { t.runner->run_all(); }

  std::vector<testing::RecordedEvent> events_named(const std::string& name) const {
    std::vector<testing::RecordedEvent> out;
    for (auto& e : t.backend->events())
      if (e.name == name) out.push_back(e);
    return out;
  }
};

TEST_F(ConnectivityFixture, starts_online_since_zero) {
  EXPECT_EQ(get_connectivity(*conn), (ConnectivityPayload{true, 0}));
  EXPECT_TRUE(is_online(t.app));
}

TEST_F(ConnectivityFixture, unchanged_value_emits_nothing_and_starts_no_pass) {
  t.clock->set(5000);
  set_connectivity(t.app, true);
  EXPECT_TRUE(t.backend->events().empty());
  EXPECT_EQ(t.runner->spawned_count(), 0u);
  EXPECT_EQ(get_connectivity(*conn).since, 0);
  EXPECT_EQ(conn->last_check, 5000) << "every outcome is recorded as the time of the last check";
}

TEST_F(ConnectivityFixture, going_offline_emits_once_and_starts_no_pass) {
  t.clock->set(7000);
  set_connectivity(t.app, false);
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
  EXPECT_EQ(t.runner->spawned_count(), 1u);
  EXPECT_EQ(get_connectivity(*conn), (ConnectivityPayload{true, 9000}));
}

TEST(ConnectivityUnregistered, is_online_and_set_does_nothing) {
  TestApp t;
  EXPECT_TRUE(is_online(t.app));
  set_connectivity(t.app, false);
  EXPECT_TRUE(is_online(t.app));
  EXPECT_TRUE(t.backend->events().empty());
}

TEST(SyncEvents, payloads_keep_their_key_order) {
  EXPECT_EQ(to_json(PendingWritesPayload{3, 1}).dump(), R"({"count":3,"failed":1})");
  EXPECT_EQ(to_json(WorklogReconciledPayload{"tmp_1", "10001"}).dump(), R"({"tempId":"tmp_1","realId":"10001"})");
  EXPECT_EQ(to_json(SyncWarningPayload{"m", std::nullopt}).dump(), R"({"message":"m","issueKey":null})");
  EXPECT_EQ(to_json(SyncWarningPayload{"m", "AB-1"}).dump(), R"({"message":"m","issueKey":"AB-1"})");
}

}  // namespace
}  // namespace quillo::sync
