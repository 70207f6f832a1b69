/*
 * Checks the queue of worklog changes made offline against a SQLite store and a clock that the
 * tests move by hand. A create, update, move or delete puts a row in pending_writes, a claim turns
 * it in_flight, and then a failure, a requeue, a reconciliation or a booking settles it. Many
 * assertions read worklogs and pending_writes with plain SQL, so they see leftover rows that the
 * API might not report. Tests name writes by number and worklogs by tmp_1, tmp_2 and so on, so the
 * order of the calls in a test decides which row each number means. The booking tests start from a
 * create in flight with an update queued behind it.
 */
#include "store_fixture.h"

namespace quillo::cache::testing {
namespace {

using ::testing::ElementsAre;

// Wraps the calls that nearly each test needs. The helpers check with EXPECT, since the ASSERT
// macros need a function returning void, and then fall back to an empty value so that the test can
// go on without reading a missing result.
class PendingWritesTest : public StoreTest {
 public:
  // Queues a create with fixed values. Write ids and temporary ids are counted apart: after a
  // create and an update, the next create is write 3 but worklog tmp_2.
  std::string create() {
    auto id = create_worklog_offline(db(), "acc", "10", "A-1", 1000, 60, std::string("c"));
    EXPECT_TRUE(id.has_value());
    return id.value_or("");
  }
  // Stores a worklog as already known to Jira, straight in the table, so no write is queued for
  // it. The values go by column position, so they must follow the column order of worklogs.
  void synced(const std::string& id) {
    exec("INSERT INTO worklogs VALUES ('" + id + "', NULL, '10', 'A-1', 'acc', 1000, 60, NULL, 1, 'synced')");
  }
  // Keeps the order in which the writes are answered, so a comparison with ElementsAre checks the
  // sending order as well as the set.
  std::vector<std::int64_t> due_ids() {
    auto due = due_pending_writes(db());
    EXPECT_TRUE(due.has_value());
    std::vector<std::int64_t> ids;
    for (const auto& write : due.value_or(std::vector<PendingWrite>{})) ids.push_back(write.id);
    return ids;
  }
  // The result holds two layers: an error, or a row that may be absent. The first value_or turns
  // an error into no row, the second turns no row into a default one; the check above has marked
  // the test as failed by then.
  PendingWriteRow write(std::int64_t id) {
    auto row = get_pending_write(db(), id);
    EXPECT_TRUE(row.has_value() && row->has_value());
    return row.value_or(std::nullopt).value_or(PendingWriteRow{});
  }
};

TEST_F(PendingWritesTest, due_writes_come_lowest_id_first) {
  create();
  clock_.advance(-5000);  // queued "earlier", but later in id order
  create();
  // Sorted by the time of queueing this would be 2, 1, as the second create was made with the
  // clock five seconds back.
  EXPECT_THAT(due_ids(), ElementsAre(1, 2));
  auto due = due_pending_writes(db());
  ASSERT_TRUE(due.has_value());
  // The whole write is compared. A queued create carries the temporary id tmp_1 and no id from
  // Jira, and has no attempts yet.
  EXPECT_EQ(due->front(), (PendingWrite{1, WriteOp::create, "10", "A-1", std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt, 1000, 60, "c", "tmp_1", 0}));
}

TEST_F(PendingWritesTest, due_when_next_attempt_is_not_later_than_now) {
  create();
  const std::int64_t now = clock_.now_ms();
  exec("UPDATE pending_writes SET next_attempt_ms=" + std::to_string(now));
  EXPECT_THAT(due_ids(), ElementsAre(1));
  // The clock moves only when told to, so a single millisecond is enough to tell "not later than
  // now" from "earlier than now".
  exec("UPDATE pending_writes SET next_attempt_ms=" + std::to_string(now + 1));
  EXPECT_TRUE(due_ids().empty());
}

// delay_ms is what the caller asks for and due_after_ms the wait that must come of it. They differ
// for a negative delay: -5 is booked as 0, not as a time in the past.
struct DelayCase {
  const char* name;
  std::int64_t delay_ms;
  std::int64_t due_after_ms;
};
// GoogleTest finds this by argument-dependent lookup and shows the case by name; without it a
// failure would print the raw bytes of the struct.
void PrintTo(const DelayCase& row, std::ostream* out) { *out << row.name; }

// The base fixture is a test class already, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class FailureDelayTest : public PendingWritesTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(FailureDelayTest, booked_failure_waits_for_its_delay) {
  create();
  ASSERT_EQ(mark_pending_write_in_flight(db(), 1), true);
  ASSERT_TRUE(
      record_pending_write_failure(db(), 1, "API error (500): boom", GetParam().delay_ms).has_value());
  // The failure has put the write back in the queue: status queued, one attempt counted and the
  // error text kept for display or diagnosis.
  const PendingWriteRow row = write(1);
  EXPECT_EQ(row.status, cache::WriteStatus::queued);
  EXPECT_EQ(row.write.attempts, 1);
  EXPECT_EQ(row.last_error, "API error (500): boom");
  EXPECT_EQ(row.next_attempt_ms, clock_.now_ms() + GetParam().due_after_ms);
  // Skipped for a wait of zero, where the step of due_after_ms - 1 would turn the clock back. For
  // 4000 the write is not yet due at 3999 and is due at 4000.
  if (GetParam().due_after_ms > 0) {
    clock_.advance(GetParam().due_after_ms - 1);
    EXPECT_TRUE(due_ids().empty());
    clock_.advance(1);
  }
  EXPECT_THAT(due_ids(), ElementsAre(1));
}

// The lambda makes the case name part of the test name, so names must be unique and hold no spaces
// or punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, FailureDelayTest,
                         ::testing::Values(DelayCase{"ZeroDelay", 0, 0}, DelayCase{"NegativeDelay", -5, 0},
                                           DelayCase{"RetryAfterFourSeconds", 4000, 4000}),
                         [](const auto& tpi) { return std::string(tpi.param.name); });

TEST_F(PendingWritesTest, requeued_write_is_due_at_once_with_one_more_attempt) {
  create();
  // A time in the future is set first, so that the empty next_attempt_ms below shows that the
  // requeue cleared it and not that it was empty all along.
  exec("UPDATE pending_writes SET next_attempt_ms=" + std::to_string(clock_.now_ms() + 9999));
  exec("UPDATE pending_writes SET status='in_flight'");
  ASSERT_TRUE(requeue_pending_write(db(), 1).has_value());
  const PendingWriteRow row = write(1);
  EXPECT_EQ(row.status, cache::WriteStatus::queued);
  EXPECT_EQ(row.next_attempt_ms, std::nullopt);
  EXPECT_EQ(row.write.attempts, 1);
  EXPECT_THAT(due_ids(), ElementsAre(1));
}

TEST_F(PendingWritesTest, in_flight_is_counted_but_not_due) {
  create();
  create();
  ASSERT_EQ(mark_pending_write_in_flight(db(), 1), true);
  EXPECT_THAT(due_ids(), ElementsAre(2));
  // The first number takes in queued and in-flight writes alike, the second the failed ones. Here
  // 2 is write 1 in flight plus write 2 queued; deleting write 1 leaves 1.
  EXPECT_EQ(pending_write_counts(db()).value(), (PendingWriteCounts{2, 0}));
  ASSERT_TRUE(delete_pending_write(db(), 1).has_value());
  EXPECT_EQ(pending_write_counts(db()).value(), (PendingWriteCounts{1, 0}));
}

// The claim succeeds only for a write that is still queued.
TEST_F(PendingWritesTest, claim_fails_for_a_write_an_edit_removed_after_it_was_read) {
  create();
  auto due = due_pending_writes(db());
  ASSERT_TRUE(due.has_value() && due->size() == 1);
  // The create has not been claimed, so deleting its worklog takes the write out of the queue
  // altogether. The copy read into due still names id 1, which no longer exists.
  ASSERT_TRUE(delete_worklog_offline(db(), "10", "tmp_1").has_value());
  // A lost claim is a normal answer of false, not an error; the caller must check the value too
  // before sending.
  EXPECT_EQ(mark_pending_write_in_flight(db(), due->front().id), false);
  create();
  // The new create is write 2 even though write 1 is gone, so a stale id cannot hit a later write
  // here.
  EXPECT_EQ(mark_pending_write_in_flight(db(), 2), true);
  EXPECT_EQ(mark_pending_write_in_flight(db(), 2), false);  // already taken
}

TEST_F(PendingWritesTest, claim_next_answers_the_write_as_it_is_when_taken) {
  create();
  // As the create is still queued, the edit changes write 1 itself and adds no second write; the
  // claim below then answers 5000 and not the 1000 it was created with.
  ASSERT_TRUE(update_worklog_offline(db(), "10", "tmp_1", 5000, 30, std::nullopt).has_value());
  auto claimed = claim_next_due_write(db());
  ASSERT_TRUE(claimed.has_value() && claimed->has_value());
  EXPECT_EQ((*claimed)->started_at_ms, 5000);
  EXPECT_EQ(write(1).status, cache::WriteStatus::in_flight);
  // An edit now cannot touch the write being sent.
  ASSERT_TRUE(update_worklog_offline(db(), "10", "tmp_1", 6000, 30, std::nullopt).has_value());
  // The edit to 6000 went into a write of its own, so write 1 still says what was handed out for
  // sending.
  EXPECT_EQ(write(1).write.started_at_ms, 5000);
  EXPECT_EQ(claim_next_due_write(db()).value(), std::nullopt);  // the update waits for the create
}

TEST_F(PendingWritesTest, failed_write_is_kept_counted_and_never_due) {
  create();
  // The write was not claimed first: a refusal can be booked on a queued write, and it counts as
  // an attempt all the same.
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
TEST_F(PendingWritesTest, refused_create_of_a_deleted_worklog_leaves_nothing) {
  create();
  ASSERT_EQ(mark_pending_write_in_flight(db(), 1), true);
  // With the create in flight the delete cannot simply drop it, since Jira may have made the
  // worklog, so the delete is queued behind it.
  ASSERT_TRUE(delete_worklog_offline(db(), "10", "tmp_1").has_value());
  ASSERT_TRUE(mark_pending_write_failed(db(), 1, "API error (400): bad").has_value());
  // The refusal means that Jira has no such worklog. The local row, the refused create and the
  // waiting delete therefore go together, and the create is not even counted as failed.
  EXPECT_EQ(one("SELECT COUNT(*) FROM worklogs"), "0");
  EXPECT_EQ(one("SELECT COUNT(*) FROM pending_writes"), "0");
  EXPECT_EQ(pending_write_counts(db()).value(), (PendingWriteCounts{0, 0}));
}

TEST_F(PendingWritesTest, refused_move_of_a_deleted_worklog_deletes_the_original_in_jira) {
  synced("500");
  // The move leaves 500 as the source and adds tmp_1 on issue 20 as the copy the user sees from
  // now on. The delete below is aimed at that copy.
  ASSERT_EQ(move_worklog_offline(db(), "acc", "10", "500", "A-1", "20", "B-1", 1000, 60, std::nullopt),
            std::string("tmp_1"));
  ASSERT_EQ(mark_pending_write_in_flight(db(), 1), true);
  ASSERT_TRUE(delete_worklog_offline(db(), "20", "tmp_1").has_value());
  ASSERT_TRUE(mark_pending_write_failed(db(), 1, "API error (403): no").has_value());
  // Jira refused the move, so the worklog is still there as 500 on issue 10. The user's delete of
  // tmp_1 is turned on it: the copy goes, and a queued delete names the old issue and id.
  EXPECT_THAT(rows("SELECT worklog_id, sync_state FROM worklogs"), ElementsAre("500|pending_delete"));
  EXPECT_THAT(rows("SELECT op, issue_id, worklog_id, status FROM pending_writes"),
              ElementsAre("delete|10|500|queued"));
}

TEST_F(PendingWritesTest, refused_create_of_a_moved_worklog_becomes_a_create_on_the_new_issue) {
  create();
  ASSERT_EQ(mark_pending_write_in_flight(db(), 1), true);
  ASSERT_EQ(move_worklog_offline(db(), "acc", "10", "tmp_1", "A-1", "20", "B-1", 1000, 60, std::nullopt),
            std::string("tmp_2"));
  ASSERT_TRUE(mark_pending_write_failed(db(), 1, "API error (400): closed").has_value());
  // The row of tmp_1 is gone, and the moved copy stands alone. With no source in Jira there is
  // nothing to move, so the waiting write is now a create with no worklog_id, on issue 20.
  EXPECT_THAT(rows("SELECT worklog_id, sync_state FROM worklogs"), ElementsAre("tmp_2|pending_create"));
  auto due = due_pending_writes(db());
  ASSERT_TRUE(due.has_value() && due->size() == 1);
  EXPECT_EQ(due->front().op, cache::WriteOp::create);
  EXPECT_EQ(due->front().issue_id, "20");
  EXPECT_EQ(due->front().issue_key, "B-1");
  EXPECT_EQ(due->front().worklog_id, std::nullopt);
  EXPECT_EQ(due->front().local_worklog_id, "tmp_2");
}

TEST_F(PendingWritesTest, refused_move_of_a_moved_worklog_moves_from_the_original) {
  synced("500");
  ASSERT_EQ(move_worklog_offline(db(), "acc", "10", "500", "A-1", "20", "B-1", 1000, 60, std::nullopt),
            std::string("tmp_1"));
  ASSERT_EQ(mark_pending_write_in_flight(db(), 1), true);
  // The second move starts from tmp_1, the result of a move that is still in flight, so it depends
  // on that one having worked.
  ASSERT_EQ(move_worklog_offline(db(), "acc", "20", "tmp_1", "B-1", "30", "C-1", 1000, 60, std::nullopt),
            std::string("tmp_2"));
  ASSERT_TRUE(mark_pending_write_failed(db(), 1, "API error (400): closed").has_value());
  EXPECT_THAT(rows("SELECT worklog_id, sync_state FROM worklogs ORDER BY worklog_id"),
              ElementsAre("500|pending_delete", "tmp_2|pending_create"));
  // The two moves fold into one. A-1 to B-1 was refused, so the step from B-1 to C-1 takes over
  // its source and becomes a move of 500 from A-1 on issue 10 to C-1. Only the row of the middle
  // stop, tmp_1, disappears.
  EXPECT_THAT(rows("SELECT op, issue_id, worklog_id, old_issue_key, new_issue_key, local_worklog_id FROM "
                   "pending_writes"),
              ElementsAre("move|10|500|A-1|C-1|tmp_2"));
}

TEST_F(PendingWritesTest, reconcile_renames_the_row_and_every_write_of_the_local_id) {
  create();
  ASSERT_EQ(mark_pending_write_in_flight(db(), 1), true);
  ASSERT_TRUE(update_worklog_offline(db(), "10", "tmp_1", 2000, 120, std::nullopt).has_value());
  EXPECT_TRUE(due_ids().empty());  // the update names the temporary id
  // Moves the clock between the edit and the reconciliation, so that updated_at_ms below shows
  // which of them set it.
  clock_.advance(10);
  ASSERT_TRUE(reconcile_created_worklog(db(), "tmp_1", "900", "11", "A-2").has_value());
  // The id and the issue come from Jira's answer (900, 11, A-2), while the start time stays the
  // local edit of 2000. The old temporary id remains in client_id, and the state is pending_update
  // because the edit has still to be sent.
  EXPECT_EQ(one("SELECT worklog_id, client_id, issue_id, issue_key, started_at_ms, sync_state, updated_at_ms "
                "FROM worklogs"),
            "900|tmp_1|11|A-2|2000|pending_update|" + std::to_string(clock_.now_ms()));
  // The create in flight is renamed along with the queued update. The update must name 900 to
  // become due, as a write that names a temporary id waits.
  EXPECT_THAT(rows("SELECT op, worklog_id, local_worklog_id, status FROM pending_writes ORDER BY id"),
              ElementsAre("create|900|900|in_flight", "update|900|900|queued"));
  ASSERT_TRUE(delete_pending_write(db(), 1).has_value());
  EXPECT_THAT(due_ids(), ElementsAre(2));
}

TEST_F(PendingWritesTest, reconcile_of_unknown_id_changes_nothing) {
  synced("500");
  // Finding no row for the id counts as success, and no row for 900 is made up.
  ASSERT_TRUE(reconcile_created_worklog(db(), "tmp_7", "900", "10", "A-1").has_value());
  EXPECT_EQ(one("SELECT worklog_id, sync_state FROM worklogs"), "500|synced");
}

TEST_F(PendingWritesTest, reconcile_keeps_the_delete_queued_meanwhile) {
  create();
  ASSERT_EQ(mark_pending_write_in_flight(db(), 1), true);
  ASSERT_TRUE(delete_worklog_offline(db(), "10", "tmp_1").has_value());
  ASSERT_TRUE(reconcile_created_worklog(db(), "tmp_1", "900", "10", "A-1").has_value());
  ASSERT_TRUE(delete_pending_write(db(), 1).has_value());
  // The reconciliation must not bring a deleted worklog back into view: the row takes the id 900
  // but stays pending_delete, and the delete is aimed at 900.
  EXPECT_EQ(one("SELECT worklog_id, sync_state FROM worklogs"), "900|pending_delete");
  auto due = due_pending_writes(db());
  ASSERT_TRUE(due.has_value() && due->size() == 1);
  // WriteOp::remove is the operation stored as 'delete' in the op column.
  EXPECT_EQ(due->front().op, cache::WriteOp::remove);
  EXPECT_EQ(due->front().worklog_id, "900");
}

// A move queued away from a worklog whose create was in flight names its source
// by the temporary id; the reconciliation of that create renames it.
TEST_F(PendingWritesTest, reconcile_renames_the_source_of_a_queued_move) {
  create();
  ASSERT_EQ(mark_pending_write_in_flight(db(), 1), true);
  auto moved = move_worklog_offline(db(), "acc", "10", "tmp_1", "A-1", "20", "B-1", 1000, 60, std::nullopt);
  ASSERT_EQ(moved, std::string("tmp_2"));
  // The move cannot go out yet: its source is tmp_1, an id that Jira does not know.
  EXPECT_TRUE(due_ids().empty());
  ASSERT_TRUE(reconcile_created_worklog(db(), "tmp_1", "900", "10", "A-1").has_value());
  ASSERT_TRUE(delete_pending_write(db(), 1).has_value());
  // Only the source takes the new id. The copy on the other issue keeps tmp_2 until the move
  // itself has been answered.
  EXPECT_THAT(rows("SELECT worklog_id, sync_state FROM worklogs ORDER BY worklog_id"),
              ElementsAre("900|pending_delete", "tmp_2|pending_create"));
  auto due = due_pending_writes(db());
  ASSERT_TRUE(due.has_value() && due->size() == 1);
  EXPECT_EQ(due->front().op, cache::WriteOp::move);
  EXPECT_EQ(due->front().worklog_id, "900");
  EXPECT_EQ(due->front().local_worklog_id, "tmp_2");
}

TEST_F(PendingWritesTest, reconcile_merges_a_copy_a_fetch_stored_already) {
  create();
  ASSERT_EQ(mark_pending_write_in_flight(db(), 1), true);
  ASSERT_TRUE(update_worklog_offline(db(), "10", "tmp_1", 2000, 120, std::nullopt).has_value());
  // Stands for a fetch that brought the new worklog in before the create was booked. Renaming
  // tmp_1 to 900 now meets a row with that id.
  synced("900");
  ASSERT_TRUE(reconcile_created_worklog(db(), "tmp_1", "900", "10", "A-1").has_value());
  EXPECT_EQ(one("SELECT COUNT(*) FROM worklogs"), "1");
  // One row is left, and the local edit wins over the fetched copy: start 2000 instead of 1000,
  // still waiting to be sent. Both writes point at 900.
  EXPECT_EQ(one("SELECT worklog_id, client_id, started_at_ms, sync_state FROM worklogs"),
            "900|tmp_1|2000|pending_update");
  EXPECT_THAT(rows("SELECT worklog_id, local_worklog_id FROM pending_writes ORDER BY id"),
              ElementsAre("900|900", "900|900"));
}

TEST_F(PendingWritesTest, reconcile_keeps_an_edited_copy_over_the_local_row) {
  create();
  ASSERT_EQ(mark_pending_write_in_flight(db(), 1), true);
  synced("900");
  // This time the fetched copy has the edit and the row of tmp_1 has none, the reverse of the
  // merge before. The start of 3000 must survive, or the queued update would no longer match what
  // is shown; just the client_id is taken from the local row.
  ASSERT_TRUE(update_worklog_offline(db(), "10", "900", 3000, 10, std::nullopt).has_value());
  ASSERT_TRUE(reconcile_created_worklog(db(), "tmp_1", "900", "10", "A-1").has_value());
  EXPECT_EQ(one("SELECT worklog_id, client_id, started_at_ms, sync_state FROM worklogs"),
            "900|tmp_1|3000|pending_update");
}

TEST_F(PendingWritesTest, reconcile_is_all_or_nothing) {
  create();
  // Makes the renaming of the writes fail. RAISE(ABORT) undoes the failing statement alone, so the
  // row is back to tmp_1 only if the reconciliation rolls back the rest itself.
  exec(
      "CREATE TRIGGER refuse BEFORE UPDATE OF worklog_id ON pending_writes BEGIN SELECT RAISE(ABORT, 'no'); "
      "END");
  auto done = reconcile_created_worklog(db(), "tmp_1", "900", "10", "A-1");
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(one("SELECT worklog_id, sync_state FROM worklogs"), "tmp_1|pending_create");
}

TEST_F(PendingWritesTest, claim_next_takes_the_lowest_due_write_and_passes_over_the_rest) {
  create();
  create();
  create();
  create();
  // Sets up one write for each reason to be passed over: 1 is in flight, 2 is due a millisecond
  // from now, 3 has failed. That leaves 4, and a second claim finds nothing.
  ASSERT_EQ(mark_pending_write_in_flight(db(), 1), true);
  exec("UPDATE pending_writes SET next_attempt_ms=" + std::to_string(clock_.now_ms() + 1) + " WHERE id=2");
  ASSERT_TRUE(mark_pending_write_failed(db(), 3, "API error (400): bad").has_value());
  auto claimed = claim_next_due_write(db());
  ASSERT_TRUE(claimed.has_value() && claimed->has_value());
  EXPECT_EQ((*claimed)->id, 4);
  EXPECT_EQ(write(4).status, cache::WriteStatus::in_flight);
  EXPECT_EQ(write(4).updated_at_ms, clock_.now_ms());
  EXPECT_EQ(write(2).status, cache::WriteStatus::queued);
  EXPECT_EQ(claim_next_due_write(db()).value(), std::nullopt);
}

// The claim must be on disk before the write goes out: a run killed while the
// write is on its way then finds it in flight and treats it as possibly sent.
TEST_F(PendingWritesTest, claim_is_committed_before_it_is_answered) {
  create();
  auto claimed = claim_next_due_write(db());
  ASSERT_TRUE(claimed.has_value() && claimed->has_value());
  // A second connection to the same file sees committed data only, whereas db() would also show a
  // change of its own that is still uncommitted.
  auto other = open_database(path(), &clock_);
  ASSERT_TRUE(other.has_value());
  auto row = get_pending_write(**other, 1);
  ASSERT_TRUE(row.has_value() && row->has_value());
  EXPECT_EQ((*row)->status, cache::WriteStatus::in_flight);
}

TEST_F(PendingWritesTest, claim_that_a_trigger_skips_answers_nothing_and_leaves_the_write_queued) {
  create();
  // RAISE(IGNORE) skips the change to the row and reports no error. The claim therefore has to go
  // by whether a row was changed; otherwise it would hand out a write that is still queued and
  // could be claimed again.
  exec(
      "CREATE TRIGGER skip_claim BEFORE UPDATE OF status ON pending_writes WHEN NEW.status = 'in_flight' "
      "BEGIN SELECT RAISE(IGNORE); END");
  EXPECT_EQ(claim_next_due_write(db()).value(), std::nullopt);
  EXPECT_EQ(write(1).status, cache::WriteStatus::queued);
}

// Each test here starts with write 1 in flight and write 2 queued, both for tmp_1, so the first
// create() in a test body is write 3 for tmp_2.
class BookingTest : public PendingWritesTest {
 public:
  // A create in flight, with an update of its worklog queued behind it and its
  // issue cached, as the sync engine holds it when Jira has answered.
  void SetUp() override {
    exec("INSERT INTO issues (issue_key, issue_id, summary, updated_at) VALUES ('A-1', '10', 'First', 1)");
    create();
    ASSERT_EQ(mark_pending_write_in_flight(db(), 1), true);
    ASSERT_TRUE(update_worklog_offline(db(), "10", "tmp_1", 2000, 120, std::nullopt).has_value());
  }
  // What has to be booked once Jira has answered write 1: worklog tmp_1 is 900 there, and issue 10
  // counts as recently used.
  static CompletedWrite created_900() {
    return CompletedWrite{
        .write_id = 1, .created = CreatedWorklog{"tmp_1", "900", "10", "A-1"}, .recent_issue_id = "10"};
  }
  // The booking of a second create, write 3 of worklog tmp_2, for the tests that queue it.
  static CompletedWrite created_901() {
    return CompletedWrite{
        .write_id = 3, .created = CreatedWorklog{"tmp_2", "901", "10", "A-1"}, .recent_issue_id = "10"};
  }
  // Puts the worklogs, the queue and the number of recent entries in one list, so that a single
  // comparison also catches rows that should not be there. Columns are parted by "|" and NULL
  // shows as "~".
  std::vector<std::string> state() {
    auto out = rows("SELECT worklog_id, sync_state FROM worklogs ORDER BY worklog_id");
    for (auto& w : rows("SELECT id, op, worklog_id, status FROM pending_writes ORDER BY id"))
      out.push_back("write " + w);
    out.push_back("recent " + one("SELECT COUNT(*) FROM recent_worklogs"));
    return out;
  }
};

TEST_F(BookingTest, create_is_reconciled_recent_and_gone_in_one_booking) {
  ASSERT_TRUE(book_completed_write(db(), created_900()).has_value());
  // Write 1 is gone, its id has been passed on to write 2, and the issue is entered as recent. The
  // row is pending_update rather than synced because of write 2.
  EXPECT_THAT(state(), ElementsAre("900|pending_update", "write 2|update|900|queued", "recent 1"));
}

TEST_F(BookingTest, reconcile_that_cannot_be_booked_drops_the_local_row_and_keeps_the_rest) {
  // The trigger acts on changes of worklog_id alone, so the delete of write 1 and the recent entry
  // can still be booked.
  exec(
      "CREATE TRIGGER refuse BEFORE UPDATE OF worklog_id ON pending_writes BEGIN SELECT RAISE(ABORT, 'no'); "
      "END");
  ASSERT_TRUE(book_completed_write(db(), created_900()).has_value());
  // The row was renamed before the writes could not be: nothing of the
  // half-done reconciliation stays, and the update still names the temporary
  // id, so it waits rather than going out against a worklog it does not know.
  EXPECT_THAT(state(), ElementsAre("write 2|update|tmp_1|queued", "recent 1"));
}

TEST_F(BookingTest, booking_that_cannot_commit_is_booked_step_by_step) {
  // Blocks the last step, taking the finished write out of the queue.
  exec("CREATE TRIGGER keep BEFORE DELETE ON pending_writes BEGIN SELECT RAISE(ABORT, 'kept'); END");
  EXPECT_FALSE(book_completed_write(db(), created_900()).has_value());
  // The call reports an error, yet the steps that could be made are kept: the id is reconciled and
  // the recent entry is there. Write 1 alone is left over, still in flight.
  EXPECT_THAT(state(), ElementsAre("900|pending_update", "write 1|create|900|in_flight",
                                   "write 2|update|900|queued", "recent 1"));
}

// While a write is on the wire the one after it is claimed: never one queued
// past a write that waits for the create on the wire, which goes first once
// that create is booked.
TEST_F(BookingTest, write_waiting_for_the_create_on_the_wire_is_not_overtaken) {
  create();  // write 3, another worklog
  // The caller tells which writes are claimed but not booked. The id and the temporary id are
  // enough here to show which queued writes wait for this one.
  PendingWrite on_the_wire;
  on_the_wire.id = 1;
  on_the_wire.local_worklog_id = "tmp_1";
  // Write 3 is due, but write 2 comes before it and waits for the create of tmp_1. The claim stops
  // there rather than skipping ahead.
  auto none = book_and_claim_writes(db(), BookAndClaim{.claims = 1, .unbooked = {on_the_wire}});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->claimed.empty());
  EXPECT_EQ(write(3).status, cache::WriteStatus::queued);

  // Write 3 on the wire while the create is booked: the update, due now under
  // Jira's id, is the one claimed to follow.
  ASSERT_EQ(mark_pending_write_in_flight(db(), 3), true);
  PendingWrite third;
  third.id = 3;
  third.local_worklog_id = "tmp_2";
  // The booking comes before the claim within the call: write 2 is renamed to 900 and so can be
  // claimed at once. The unbooked create of tmp_2 does not hold it back, as it belongs to another
  // worklog.
  auto claimed =
      book_and_claim_writes(db(), BookAndClaim{.done = {created_900()}, .claims = 1, .unbooked = {third}});
  ASSERT_TRUE(claimed.has_value());
  ASSERT_EQ(claimed->claimed.size(), 1u);
  EXPECT_EQ(claimed->claimed[0].id, 2);
  EXPECT_EQ(claimed->claimed[0].worklog_id, "900");
  EXPECT_THAT(state(), ElementsAre("900|pending_update", "tmp_2|pending_create",
                                   "write 2|update|900|in_flight", "write 3|create|~|in_flight", "recent 1"));
}

// Several writes claimed ahead in one commit stop before a write that waits
// for a create not booked yet: one claimed before, or one claimed just now.
// A create refused once takes the user's edit; what its first try sent is
// kept beside it, so that the worklog that try may have made is still known.
TEST_F(BookingTest, the_first_try_keeps_what_it_sent) {
  auto id = create_worklog_offline(db(), "acc", "10", "A-1", 5000, 60, std::string("first words"));
  ASSERT_TRUE(id.has_value());
  // This local hides the helper write() for the rest of the test, which is why the row is read
  // with get_pending_write below.
  const std::int64_t write = list_pending_writes(db())->back().write.id;
  ASSERT_EQ(mark_pending_write_in_flight(db(), write), true);
  ASSERT_TRUE(mark_pending_write_failed(db(), write, "refused").has_value());
  // The edit goes into the refused create itself and puts it back in the queue, as the second
  // claim below shows.
  ASSERT_TRUE(update_worklog_offline(db(), "10", *id, 6000, 120, std::string("second words")).has_value());
  auto tried = first_try_of(db(), write);
  ASSERT_TRUE(tried.has_value() && tried->has_value());
  EXPECT_EQ(**tried, (FirstTry{5000, 60, "first words"}));
  ASSERT_EQ(mark_pending_write_in_flight(db(), write), true) << "claimed again";
  // The second claim would send the new words but does not overwrite the record of the first: it
  // still says 5000, 60 and "first words".
  EXPECT_EQ(**first_try_of(db(), write), (FirstTry{5000, 60, "first words"}));
  EXPECT_EQ(get_pending_write(db(), write).value()->write.comment, "second words");
}

TEST_F(BookingTest, claims_ahead_stop_before_a_write_waiting_for_any_create_not_booked_yet) {
  // Write 3 creates tmp_2; it was edited while a pass sent it (write 4), and
  // the try went unanswered.
  create();
  ASSERT_EQ(mark_pending_write_in_flight(db(), 3), true);
  ASSERT_TRUE(update_worklog_offline(db(), "10", "tmp_2", 3000, 180, std::nullopt).has_value());
  ASSERT_TRUE(requeue_pending_write(db(), 3).has_value());
  create();  // write 5: tmp_3
  // Write 2 is due under 900 and write 3 is a create that waits for nothing, so both are taken.
  // Write 4 needs the id that write 3 will bring, and the claim stops there with two of the three
  // asked for; write 5 is due but stays behind it.
  auto claimed = book_and_claim_writes(db(), BookAndClaim{.done = {created_900()}, .claims = 3});
  ASSERT_TRUE(claimed.has_value());
  ASSERT_EQ(claimed->claimed.size(), 2u) << "write 5 waits behind the update of the create claimed with it";
  EXPECT_EQ(claimed->claimed[0].id, 2);
  EXPECT_EQ(claimed->claimed[1].id, 3);

  auto none = book_and_claim_writes(db(), BookAndClaim{.claims = 3, .unbooked = claimed->claimed});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->claimed.empty()) << "write 3 is claimed and not booked yet";

  // Booking write 3 gives write 4 the id 901, which frees it and write 5 behind it. Write 2 is
  // still unbooked but holds up nothing, as no queued write waits for it.
  auto after = book_and_claim_writes(
      db(), BookAndClaim{.done = {created_901()}, .claims = 3, .unbooked = {claimed->claimed[0]}});
  ASSERT_TRUE(after.has_value());
  ASSERT_EQ(after->claimed.size(), 2u);
  EXPECT_EQ(after->claimed[0].id, 4);
  EXPECT_EQ(after->claimed[0].worklog_id, "901");
  EXPECT_EQ(after->claimed[1].id, 5);
}

// The writes Jira answered while the store was busy are booked, and the next
// write claimed, in one commit.
TEST_F(BookingTest, writes_answered_meanwhile_share_one_commit) {
  create();  // write 3: tmp_2
  ASSERT_EQ(mark_pending_write_in_flight(db(), 3), true);
  // The setup has made commits already, so the difference is what counts.
  const std::uint32_t before = quillo::testing::sqlite_commit_count(path());
  auto booked =
      book_and_claim_writes(db(), BookAndClaim{.done = {created_900(), created_901()}, .claims = 1});
  ASSERT_TRUE(booked.has_value());
  EXPECT_EQ(quillo::testing::sqlite_commit_count(path()) - before, 1u);
  ASSERT_EQ(booked->claimed.size(), 1u);
  EXPECT_EQ(booked->claimed[0].id, 2);
  // 901 is synced because nothing more is queued for it, while 900 still waits for the update that
  // has just been claimed.
  EXPECT_THAT(state(),
              ElementsAre("900|pending_update", "901|synced", "write 2|update|900|in_flight", "recent 2"));
}

// One commit books several writes and claims the next: when it cannot be
// made, nothing of it stays (no write is claimed), and each write is then
// booked by itself, so the queue is whole.
TEST_F(BookingTest, bookings_and_claims_that_cannot_commit_together_leave_the_queue_whole) {
  create();  // write 3: tmp_2, another worklog, in flight beside write 1
  ASSERT_EQ(mark_pending_write_in_flight(db(), 3), true);
  create();  // write 4, due
  // Created after writes 1 and 3 have been claimed, or it would refuse those claims as well. It
  // stops claims and leaves bookings alone, so the shared transaction fails but each booking by
  // itself succeeds.
  exec(
      "CREATE TRIGGER refuse_claim BEFORE UPDATE OF status ON pending_writes WHEN NEW.status = 'in_flight' "
      "BEGIN SELECT RAISE(ABORT, 'claim refused'); END");
  auto booked =
      book_and_claim_writes(db(), BookAndClaim{.done = {created_900(), created_901()}, .claims = 2});
  // An error here does not mean that nothing was booked: both creates are reconciled below. It
  // does mean that no write was handed out, and 2 and 4 are still queued.
  EXPECT_FALSE(booked.has_value());
  EXPECT_THAT(state(), ElementsAre("900|pending_update", "901|synced", "tmp_3|pending_create",
                                   "write 2|update|900|queued", "write 4|create|~|queued", "recent 2"));
}

TEST_F(BookingTest, held_queue_books_but_claims_nothing) {
  // Holding the queue stops new claims only. Write 2 becomes due through this booking and two
  // claims are allowed, yet it stays queued.
  ASSERT_TRUE(set_pending_writes_held(db(), true).has_value());
  HoldSeenUnderLock hold;
  auto booked = book_and_claim_writes(db(), BookAndClaim{.done = {created_900()}, .claims = 2}, &hold);
  ASSERT_TRUE(booked.has_value());
  EXPECT_TRUE(booked->held);
  EXPECT_TRUE(booked->claimed.empty());
  EXPECT_EQ(hold.now(), std::nullopt) << "shown only while the transaction holds the lock";
  EXPECT_THAT(state(), ElementsAre("900|pending_update", "write 2|update|900|queued", "recent 1"));
}

TEST_F(PendingWritesTest, due_writes_are_claimed_together_in_the_order_to_send_them) {
  create();
  create();
  create();
  // claims is an upper limit. Of three due writes two are taken, then the one left, then none, and
  // running short is not an error.
  auto claimed = book_and_claim_writes(db(), BookAndClaim{.claims = 2});
  ASSERT_TRUE(claimed.has_value());
  ASSERT_EQ(claimed->claimed.size(), 2u);
  EXPECT_EQ(claimed->claimed[0].id, 1);
  EXPECT_EQ(claimed->claimed[1].id, 2);
  EXPECT_EQ(write(2).status, cache::WriteStatus::in_flight);
  EXPECT_EQ(write(3).status, cache::WriteStatus::queued);
  // The last one alone; then nothing.
  EXPECT_EQ(book_and_claim_writes(db(), BookAndClaim{.claims = 2}).value().claimed.size(), 1u);
  EXPECT_TRUE(book_and_claim_writes(db(), BookAndClaim{.claims = 2}).value().claimed.empty());
}

struct RowEffectCase {
  const char* name;
  CompletedWrite::RowEffect effect;
  const char* row_after;
};

// Each case books an update that was in flight when its worklog was deleted, and varies just what
// the booking does to the row. "landed" leaves the row pending_delete, as a later delete is
// queued, while "synced" shows it again regardless.
TEST_F(PendingWritesTest, row_effects_of_a_booking) {
  const RowEffectCase cases[] = {
      {"delete_removes_the_row", CompletedWrite::RowEffect::removed, "<none>"},
      {"refused_delete_shows_the_row_again", CompletedWrite::RowEffect::synced, "500|synced"},
      {"update_lands_but_a_later_delete_keeps_it_hidden", CompletedWrite::RowEffect::landed,
       "500|pending_delete"},
  };
  for (const auto& c : cases) {
    // The cases share one store, so both tables are emptied before each.
    exec("DELETE FROM worklogs; DELETE FROM pending_writes");
    synced("500");
    ASSERT_TRUE(update_worklog_offline(db(), "10", "500", 1000, 120, std::nullopt).has_value());
    // Read back rather than taken to be 1, and read before the delete below is queued, while the
    // update is the one row in the table.
    const std::int64_t update_id = std::stoll(one("SELECT id FROM pending_writes"));
    ASSERT_EQ(mark_pending_write_in_flight(db(), update_id), true);
    ASSERT_TRUE(delete_worklog_offline(db(), "10", "500").has_value());
    ASSERT_TRUE(book_completed_write(
                    db(), CompletedWrite{.write_id = update_id, .row_effect = c.effect, .worklog_id = "500"})
                    .has_value())
        << c.name;
    EXPECT_EQ(one("SELECT worklog_id, sync_state FROM worklogs"), c.row_after) << c.name;
    // The booking takes out the update it was given and leaves the later delete queued, whatever
    // happened to the row.
    EXPECT_EQ(one("SELECT op FROM pending_writes"), "delete") << c.name;
  }
}

TEST_F(PendingWritesTest, counts_on_a_fresh_store_are_zero) {
  EXPECT_EQ(pending_write_counts(db()).value(), (PendingWriteCounts{0, 0}));
  // Asking for an id that does not exist succeeds with an empty answer; an error is kept for a
  // store that cannot be read.
  EXPECT_EQ(get_pending_write(db(), 1).value(), std::nullopt);
}

}  // namespace
}  // namespace quillo::cache::testing
