#include "store_fixture.h"

namespace quillo::cache::testing {
namespace {

using ::testing::ElementsAre;

class PendingWritesTest : public StoreTest {
 public:
  std::string create() {
    auto id = create_worklog_offline(db(), "acc", "10", "A-1", 1000, 60, std::string("c"));
    EXPECT_TRUE(id.has_value());
    return id.value_or("");
  }
  void synced(const std::string& id) {
    exec("INSERT INTO worklogs VALUES ('" + id + "', NULL, '10', 'A-1', 'acc', 1000, 60, NULL, 1, 'synced')");
  }
  std::vector<std::int64_t> due_ids() {
    auto due = due_pending_writes(db());
    EXPECT_TRUE(due.has_value());
    std::vector<std::int64_t> ids;
    for (const auto& write : due.value_or(std::vector<PendingWrite>{})) ids.push_back(write.id);
    return ids;
  }
  PendingWriteRow write(std::int64_t id) {
    auto row = get_pending_write(db(), id);
    EXPECT_TRUE(row.has_value() && row->has_value());
    return row.value_or(std::nullopt).value_or(PendingWriteRow{});
  }
};

TEST_F(PendingWritesTest, DueWritesComeLowestIdFirst) {
  create();
  clock_.advance(-5000);  // queued "earlier", but later in id order
  create();
  EXPECT_THAT(due_ids(), ElementsAre(1, 2));
  auto due = due_pending_writes(db());
  ASSERT_TRUE(due.has_value());
  EXPECT_EQ(due->front(), (PendingWrite{1, WriteOp::create, "10", "A-1", std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt, 1000, 60, "c", "tmp_1", 0}));
}

TEST_F(PendingWritesTest, DueWhenNextAttemptIsNotLaterThanNow) {
  create();
  const std::int64_t now = clock_.now_ms();
  exec("UPDATE pending_writes SET next_attempt_ms=" + std::to_string(now));
  EXPECT_THAT(due_ids(), ElementsAre(1));
  exec("UPDATE pending_writes SET next_attempt_ms=" + std::to_string(now + 1));
  EXPECT_TRUE(due_ids().empty());
}

struct DelayCase {
  const char* name;
  std::int64_t delay_ms;
  std::int64_t due_after_ms;
};
void PrintTo(const DelayCase& row, std::ostream* out) { *out << row.name; }

class FailureDelayTest : public PendingWritesTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(FailureDelayTest, BookedFailureWaitsForItsDelay) {
  create();
  ASSERT_EQ(mark_pending_write_in_flight(db(), 1), true);
  ASSERT_TRUE(
      record_pending_write_failure(db(), 1, "API error (500): boom", GetParam().delay_ms).has_value());
  const PendingWriteRow row = write(1);
  EXPECT_EQ(row.status, cache::WriteStatus::queued);
  EXPECT_EQ(row.write.attempts, 1);
  EXPECT_EQ(row.last_error, "API error (500): boom");
  EXPECT_EQ(row.next_attempt_ms, clock_.now_ms() + GetParam().due_after_ms);
  if (GetParam().due_after_ms > 0) {
    clock_.advance(GetParam().due_after_ms - 1);
    EXPECT_TRUE(due_ids().empty());
    clock_.advance(1);
  }
  EXPECT_THAT(due_ids(), ElementsAre(1));
}

INSTANTIATE_TEST_SUITE_P(Cases, FailureDelayTest,
                         ::testing::Values(DelayCase{"ZeroDelay", 0, 0}, DelayCase{"NegativeDelay", -5, 0},
                                           DelayCase{"RetryAfterFourSeconds", 4000, 4000}),
                         [](const auto& tpi) { return std::string(tpi.param.name); });

TEST_F(PendingWritesTest, RequeuedWriteIsDueAtOnceWithOneMoreAttempt) {
  create();
  exec("UPDATE pending_writes SET next_attempt_ms=" + std::to_string(clock_.now_ms() + 9999));
  exec("UPDATE pending_writes SET status='in_flight'");
  ASSERT_TRUE(requeue_pending_write(db(), 1).has_value());
  const PendingWriteRow row = write(1);
  EXPECT_EQ(row.status, cache::WriteStatus::queued);
  EXPECT_EQ(row.next_attempt_ms, std::nullopt);
  EXPECT_EQ(row.write.attempts, 1);
  EXPECT_THAT(due_ids(), ElementsAre(1));
}

TEST_F(PendingWritesTest, InFlightIsCountedButNotDue) {
  create();
  create();
  ASSERT_EQ(mark_pending_write_in_flight(db(), 1), true);
  EXPECT_THAT(due_ids(), ElementsAre(2));
  EXPECT_EQ(pending_write_counts(db()).value(), (PendingWriteCounts{2, 0}));
  ASSERT_TRUE(delete_pending_write(db(), 1).has_value());
  EXPECT_EQ(pending_write_counts(db()).value(), (PendingWriteCounts{1, 0}));
}

// The claim succeeds only for a write that is still queued.
TEST_F(PendingWritesTest, ClaimFailsForAWriteAnEditRemovedAfterItWasRead) {
  create();
  auto due = due_pending_writes(db());
  ASSERT_TRUE(due.has_value() && due->size() == 1);
  ASSERT_TRUE(delete_worklog_offline(db(), "10", "tmp_1").has_value());
  EXPECT_EQ(mark_pending_write_in_flight(db(), due->front().id), false);
  create();
  EXPECT_EQ(mark_pending_write_in_flight(db(), 2), true);
  EXPECT_EQ(mark_pending_write_in_flight(db(), 2), false);  // already taken
}

TEST_F(PendingWritesTest, ClaimNextAnswersTheWriteAsItIsWhenTaken) {
  create();
  ASSERT_TRUE(update_worklog_offline(db(), "10", "tmp_1", 5000, 30, std::nullopt).has_value());
  auto claimed = claim_next_due_write(db());
  ASSERT_TRUE(claimed.has_value() && claimed->has_value());
  EXPECT_EQ((*claimed)->started_at_ms, 5000);
  EXPECT_EQ(write(1).status, cache::WriteStatus::in_flight);
  // An edit now cannot touch the write being sent.
  ASSERT_TRUE(update_worklog_offline(db(), "10", "tmp_1", 6000, 30, std::nullopt).has_value());
  EXPECT_EQ(write(1).write.started_at_ms, 5000);
  EXPECT_EQ(claim_next_due_write(db()).value(), std::nullopt);  // the update waits for the create
}

TEST_F(PendingWritesTest, FailedWriteIsKeptCountedAndNeverDue) {
  create();
  ASSERT_TRUE(mark_pending_write_failed(db(), 1, "API error (400): bad").has_value());
  EXPECT_TRUE(due_ids().empty());
  EXPECT_EQ(pending_write_counts(db()).value(), (PendingWriteCounts{0, 1}));
  const PendingWriteRow row = write(1);
  EXPECT_EQ(row.status, cache::WriteStatus::failed);
  EXPECT_EQ(row.write.attempts, 1);
  EXPECT_EQ(row.last_error, "API error (400): bad");
}

// Writes queued behind a create or move that Jira refused for good would wait
// for ever under the temporary id.
TEST_F(PendingWritesTest, RefusedCreateOfADeletedWorklogLeavesNothing) {
  create();
  ASSERT_EQ(mark_pending_write_in_flight(db(), 1), true);
  ASSERT_TRUE(delete_worklog_offline(db(), "10", "tmp_1").has_value());
  ASSERT_TRUE(mark_pending_write_failed(db(), 1, "API error (400): bad").has_value());
  EXPECT_EQ(one("SELECT COUNT(*) FROM worklogs"), "0");
  EXPECT_EQ(one("SELECT COUNT(*) FROM pending_writes"), "0");
  EXPECT_EQ(pending_write_counts(db()).value(), (PendingWriteCounts{0, 0}));
}

TEST_F(PendingWritesTest, RefusedMoveOfADeletedWorklogDeletesTheOriginalInJira) {
  synced("500");
  ASSERT_EQ(move_worklog_offline(db(), "acc", "10", "500", "A-1", "20", "B-1", 1000, 60, std::nullopt),
            std::string("tmp_1"));
  ASSERT_EQ(mark_pending_write_in_flight(db(), 1), true);
  ASSERT_TRUE(delete_worklog_offline(db(), "20", "tmp_1").has_value());
  ASSERT_TRUE(mark_pending_write_failed(db(), 1, "API error (403): no").has_value());
  EXPECT_THAT(rows("SELECT worklog_id, sync_state FROM worklogs"), ElementsAre("500|pending_delete"));
  EXPECT_THAT(rows("SELECT op, issue_id, worklog_id, status FROM pending_writes"),
              ElementsAre("delete|10|500|queued"));
}

TEST_F(PendingWritesTest, RefusedCreateOfAMovedWorklogBecomesACreateOnTheNewIssue) {
  create();
  ASSERT_EQ(mark_pending_write_in_flight(db(), 1), true);
  ASSERT_EQ(move_worklog_offline(db(), "acc", "10", "tmp_1", "A-1", "20", "B-1", 1000, 60, std::nullopt),
            std::string("tmp_2"));
  ASSERT_TRUE(mark_pending_write_failed(db(), 1, "API error (400): closed").has_value());
  EXPECT_THAT(rows("SELECT worklog_id, sync_state FROM worklogs"), ElementsAre("tmp_2|pending_create"));
  auto due = due_pending_writes(db());
  ASSERT_TRUE(due.has_value() && due->size() == 1);
  EXPECT_EQ(due->front().op, cache::WriteOp::create);
  EXPECT_EQ(due->front().issue_id, "20");
  EXPECT_EQ(due->front().issue_key, "B-1");
  EXPECT_EQ(due->front().worklog_id, std::nullopt);
  EXPECT_EQ(due->front().local_worklog_id, "tmp_2");
}

TEST_F(PendingWritesTest, RefusedMoveOfAMovedWorklogMovesFromTheOriginal) {
  synced("500");
  ASSERT_EQ(move_worklog_offline(db(), "acc", "10", "500", "A-1", "20", "B-1", 1000, 60, std::nullopt),
            std::string("tmp_1"));
  ASSERT_EQ(mark_pending_write_in_flight(db(), 1), true);
  ASSERT_EQ(move_worklog_offline(db(), "acc", "20", "tmp_1", "B-1", "30", "C-1", 1000, 60, std::nullopt),
            std::string("tmp_2"));
  ASSERT_TRUE(mark_pending_write_failed(db(), 1, "API error (400): closed").has_value());
  EXPECT_THAT(rows("SELECT worklog_id, sync_state FROM worklogs ORDER BY worklog_id"),
              ElementsAre("500|pending_delete", "tmp_2|pending_create"));
  EXPECT_THAT(rows("SELECT op, issue_id, worklog_id, old_issue_key, new_issue_key, local_worklog_id FROM "
                   "pending_writes"),
              ElementsAre("move|10|500|A-1|C-1|tmp_2"));
}

TEST_F(PendingWritesTest, ReconcileRenamesTheRowAndEveryWriteOfTheLocalId) {
  create();
  ASSERT_EQ(mark_pending_write_in_flight(db(), 1), true);
  ASSERT_TRUE(update_worklog_offline(db(), "10", "tmp_1", 2000, 120, std::nullopt).has_value());
  EXPECT_TRUE(due_ids().empty());  // the update names the temporary id
  clock_.advance(10);
  ASSERT_TRUE(reconcile_created_worklog(db(), "tmp_1", "900", "11", "A-2").has_value());
  EXPECT_EQ(one("SELECT worklog_id, client_id, issue_id, issue_key, started_at_ms, sync_state, updated_at_ms "
                "FROM worklogs"),
            "900|tmp_1|11|A-2|2000|pending_update|" + std::to_string(clock_.now_ms()));
  EXPECT_THAT(rows("SELECT op, worklog_id, local_worklog_id, status FROM pending_writes ORDER BY id"),
              ElementsAre("create|900|900|in_flight", "update|900|900|queued"));
  ASSERT_TRUE(delete_pending_write(db(), 1).has_value());
  EXPECT_THAT(due_ids(), ElementsAre(2));
}

TEST_F(PendingWritesTest, ReconcileOfUnknownIdChangesNothing) {
  synced("500");
  ASSERT_TRUE(reconcile_created_worklog(db(), "tmp_7", "900", "10", "A-1").has_value());
  EXPECT_EQ(one("SELECT worklog_id, sync_state FROM worklogs"), "500|synced");
}

TEST_F(PendingWritesTest, ReconcileKeepsTheDeleteQueuedMeanwhile) {
  create();
  ASSERT_EQ(mark_pending_write_in_flight(db(), 1), true);
  ASSERT_TRUE(delete_worklog_offline(db(), "10", "tmp_1").has_value());
  ASSERT_TRUE(reconcile_created_worklog(db(), "tmp_1", "900", "10", "A-1").has_value());
  ASSERT_TRUE(delete_pending_write(db(), 1).has_value());
  EXPECT_EQ(one("SELECT worklog_id, sync_state FROM worklogs"), "900|pending_delete");
  auto due = due_pending_writes(db());
  ASSERT_TRUE(due.has_value() && due->size() == 1);
  EXPECT_EQ(due->front().op, cache::WriteOp::remove);
  EXPECT_EQ(due->front().worklog_id, "900");
}

// A move queued away from a worklog whose create was in flight names its source
// by the temporary id; the reconciliation of that create renames it.
TEST_F(PendingWritesTest, ReconcileRenamesTheSourceOfAQueuedMove) {
  create();
  ASSERT_EQ(mark_pending_write_in_flight(db(), 1), true);
  auto moved = move_worklog_offline(db(), "acc", "10", "tmp_1", "A-1", "20", "B-1", 1000, 60, std::nullopt);
  ASSERT_EQ(moved, std::string("tmp_2"));
  EXPECT_TRUE(due_ids().empty());
  ASSERT_TRUE(reconcile_created_worklog(db(), "tmp_1", "900", "10", "A-1").has_value());
  ASSERT_TRUE(delete_pending_write(db(), 1).has_value());
  EXPECT_THAT(rows("SELECT worklog_id, sync_state FROM worklogs ORDER BY worklog_id"),
              ElementsAre("900|pending_delete", "tmp_2|pending_create"));
  auto due = due_pending_writes(db());
  ASSERT_TRUE(due.has_value() && due->size() == 1);
  EXPECT_EQ(due->front().op, cache::WriteOp::move);
  EXPECT_EQ(due->front().worklog_id, "900");
  EXPECT_EQ(due->front().local_worklog_id, "tmp_2");
}

TEST_F(PendingWritesTest, ReconcileMergesACopyAFetchStoredAlready) {
  create();
  ASSERT_EQ(mark_pending_write_in_flight(db(), 1), true);
  ASSERT_TRUE(update_worklog_offline(db(), "10", "tmp_1", 2000, 120, std::nullopt).has_value());
  synced("900");
  ASSERT_TRUE(reconcile_created_worklog(db(), "tmp_1", "900", "10", "A-1").has_value());
  EXPECT_EQ(one("SELECT COUNT(*) FROM worklogs"), "1");
  EXPECT_EQ(one("SELECT worklog_id, client_id, started_at_ms, sync_state FROM worklogs"),
            "900|tmp_1|2000|pending_update");
  EXPECT_THAT(rows("SELECT worklog_id, local_worklog_id FROM pending_writes ORDER BY id"),
              ElementsAre("900|900", "900|900"));
}

TEST_F(PendingWritesTest, ReconcileKeepsAnEditedCopyOverTheLocalRow) {
  create();
  ASSERT_EQ(mark_pending_write_in_flight(db(), 1), true);
  synced("900");
  ASSERT_TRUE(update_worklog_offline(db(), "10", "900", 3000, 10, std::nullopt).has_value());
  ASSERT_TRUE(reconcile_created_worklog(db(), "tmp_1", "900", "10", "A-1").has_value());
  EXPECT_EQ(one("SELECT worklog_id, client_id, started_at_ms, sync_state FROM worklogs"),
            "900|tmp_1|3000|pending_update");
}

TEST_F(PendingWritesTest, ReconcileIsAllOrNothing) {
  create();
  exec(
      "CREATE TRIGGER refuse BEFORE UPDATE OF worklog_id ON pending_writes BEGIN SELECT RAISE(ABORT, 'no'); "
      "END");
  auto done = reconcile_created_worklog(db(), "tmp_1", "900", "10", "A-1");
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(one("SELECT worklog_id, sync_state FROM worklogs"), "tmp_1|pending_create");
}

TEST_F(PendingWritesTest, CountsOnAFreshStoreAreZero) {
  EXPECT_EQ(pending_write_counts(db()).value(), (PendingWriteCounts{0, 0}));
  EXPECT_EQ(get_pending_write(db(), 1).value(), std::nullopt);
}

}  // namespace
}  // namespace quillo::cache::testing
