// Sync passes and loop turns that never reach Jira.
#include <gtest/gtest.h>

#include "sync/events.h"
#include "sync/sync_loop.h"
#include "sync/sync_pass.h"
#include "sync_fixture.h"

namespace quillo::sync::test {
namespace {

using PassLocal = SyncFixture;

// Nothing listens on this port: the fixture never starts a fake here.
constexpr const char* kUnusedJira = "http://127.0.0.1:9";

// Config is written only through write_config(), so the pass here finds a queued write but no Jira
// to send it to. The write must stay queued with zero attempts: being unconfigured does not count
// as a failed try.
TEST_F(PassLocal, without_configuration_sends_nothing_and_still_reports_the_queue) {
  create("10001", "AB-1", 1'700'000'000'000, 600);
  sync_pass(t.app);
  EXPECT_EQ(t.backend->event_names(), std::vector<std::string>{"pending-writes-changed"});
  EXPECT_EQ(events_named("pending-writes-changed")[0].payload.dump(),
            R"({"count":1,"failed":0,"held":false})");
  auto w = only_write();
  EXPECT_EQ(w.status, cache::WriteStatus::queued);
  EXPECT_EQ(w.write.attempts, 0);
}

TEST_F(PassLocal, offline_before_the_first_turn_sends_nothing) {
  write_config(kUnusedJira);
  create("10001", "AB-1", 1'700'000'000'000, 600);
  set_connectivity(t.app, false);
  // Going offline can record an event of its own. Clearing here lets the exact list below show
  // only what the pass emitted.
  t.backend->clear();
  sync_pass(t.app);
  EXPECT_EQ(t.backend->event_names(), std::vector<std::string>{"pending-writes-changed"});
  EXPECT_EQ(only_write().write.attempts, 0);
}

// The configuration lets the pass get as far as the queue. The write is removed outright rather
// than marked failed, so the queue ends empty, and no worklog-saved event may claim that it
// reached Jira.
TEST_F(PassLocal, write_of_unknown_kind_is_dropped_and_the_pass_goes_on) {
  write_config(kUnusedJira);
  raw_sql(
      "INSERT INTO pending_writes (op, idempotency_key, status, created_at_ms, updated_at_ms) "
      "VALUES ('rename', 'x:rename:1', 'queued', 0, 0)");
  sync_pass(t.app);
  EXPECT_TRUE(writes().empty());
  EXPECT_TRUE(events_named("worklog-saved").empty());
  EXPECT_EQ(events_named("pending-writes-changed").size(), 2u) << "one for the dropped write, one at the end";
}

TEST_F(PassLocal, pass_ends_when_a_write_cannot_be_claimed) {
  write_config(kUnusedJira);
  create("10001", "AB-1", 1'700'000'000'000, 600);
  // The trigger fires only on the change to in_flight. ABORT makes that UPDATE fail and undoes it,
  // so the claim ends in an error, the row is still queued, and the pass has to stop before
  // sending.
  raw_sql(
      "CREATE TRIGGER refuse_claim BEFORE UPDATE OF status ON pending_writes "
      "WHEN NEW.status = 'in_flight' BEGIN SELECT RAISE(ABORT, 'claim refused'); END;");
  sync_pass(t.app);
  // Had the write been sent, the unused port would have made the app offline.
  EXPECT_TRUE(is_online(t.app));
  EXPECT_EQ(t.backend->event_names(), std::vector<std::string>{"pending-writes-changed"});
  EXPECT_EQ(only_write().status, cache::WriteStatus::queued);
}

TEST_F(PassLocal, pass_ends_when_a_due_write_can_never_be_claimed) {
  write_config(kUnusedJira);
  create("10001", "AB-1", 1'700'000'000'000, 600);
  // IGNORE skips the row without an error: the UPDATE succeeds but changes nothing. The write
  // stays queued and due, so a pass that simply picked the next due write would take the same one
  // forever. That sync_pass returns at all is part of the test.
  raw_sql(
      "CREATE TRIGGER ignore_claim BEFORE UPDATE OF status ON pending_writes "
      "WHEN NEW.status = 'in_flight' BEGIN SELECT RAISE(IGNORE); END;");
  sync_pass(t.app);
  EXPECT_TRUE(is_online(t.app)) << "nothing was sent";
  EXPECT_EQ(t.backend->event_names(), std::vector<std::string>{"pending-writes-changed"});
}

TEST_F(PassLocal, get_pending_writes_summary_counts_queued_in_flight_and_failed) {
  create("10001", "AB-1", 1'700'000'000'000, 600);
  create("10001", "AB-1", 1'700'000'900'000, 600);
  create("10001", "AB-1", 1'700'001'800'000, 600);
  auto rows = writes();
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_TRUE(cache::mark_pending_write_in_flight(*db, rows[1].write.id).value_or(false));
  ASSERT_TRUE(cache::mark_pending_write_failed(*db, rows[2].write.id, "API error (400): bad").has_value());
  // The first number covers what still waits, one queued plus one in flight, which makes 2. The
  // failed write is counted apart, as 1.
  EXPECT_EQ(get_pending_writes_summary(*db), (PendingWritesPayload{2, 1}));
}

// Without its table the count query fails. This reader turns the failure into zeros, which look
// just like an empty queue, so the event has to tell the two apart by another way.
TEST_F(PassLocal, get_pending_writes_summary_answers_zeros_when_the_count_fails) {
  raw_sql("DROP TABLE pending_writes");
  EXPECT_EQ(get_pending_writes_summary(*db), (PendingWritesPayload{0, 0}));
  emit_pending_writes_changed(t.app);
  // No count that would read as "nothing waiting"; the failure is a warning.
  EXPECT_TRUE(events_named("pending-writes-changed").empty());
  EXPECT_EQ(events_named("sync-warning").size(), 1u);
}

// in_flight claims the first write in the queue, so a case that sets it needs queued to be at
// least 1.
struct LoopCase {
  const char* name;
  int queued;
  bool in_flight;
  std::size_t passes;
};

TEST_F(PassLocal, online_loop_turn_starts_a_pass_only_while_writes_wait) {
  const LoopCase cases[] = {
      {"empty_queue_starts_nothing", 0, false, 0},
      {"queued_write_starts_a_pass", 1, false, 1},
      {"write_left_in_flight_starts_a_pass", 1, true, 1},
  };
  std::int64_t start = 1'700'000'000'000;
  for (const auto& c : cases) {
    raw_sql("DELETE FROM pending_writes");
    for (int i = 0; i < c.queued; ++i) create("10001", "AB-1", start += 900'000, 600);
    if (c.in_flight) {
      ASSERT_TRUE(cache::mark_pending_write_in_flight(*db, writes()[0].write.id).value_or(false));
    }
    // A turn only spawns the pass, and the runner holds it until TearDown calls run_all(). The
    // growth of spawned_count() is therefore the number of passes started, and the event list is
    // still empty after the last case.
    const std::size_t before = t.runner->spawned_count();
    sync_loop_turn(t.app);
    EXPECT_EQ(t.runner->spawned_count() - before, c.passes) << c.name;
  }
  EXPECT_TRUE(t.backend->events().empty());
}

// An unreadable queue is not an empty one: the summary answers the failure and
// the change event becomes a warning instead of {"count":0}.
TEST_F(PassLocal, unreadable_queue_is_reported_not_counted_as_nothing_waiting) {
  create("10001", "AB-1", 1'700'000'000'000, 600);
  // Renaming hides the table from the queries but keeps its rows, so after the rename back the
  // same write counts again as 1 waiting and 0 failed.
  raw_sql("ALTER TABLE pending_writes RENAME TO pending_writes_elsewhere");
  auto summary = read_pending_writes_summary(*db);
  ASSERT_FALSE(summary);
  EXPECT_TRUE(summary.error().starts_with("the queue of unsent changes cannot be read: ")) << summary.error();
  t.backend->clear();
  emit_pending_writes_changed(t.app);
  EXPECT_TRUE(events_named("pending-writes-changed").empty());
  auto warnings = events_named("sync-warning");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].payload["message"], summary.error());
  raw_sql("ALTER TABLE pending_writes_elsewhere RENAME TO pending_writes");
  EXPECT_EQ(read_pending_writes_summary(*db), (PendingWritesPayload{1, 0}));
}

}  // namespace
}  // namespace quillo::sync::test
