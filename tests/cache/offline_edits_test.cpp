/*
 * Checks edits of worklogs made offline, which are kept in the local worklogs table and queued in
 * pending_writes to be sent to Jira. A table of cases covers creates, updates, deletes and moves:
 * a case builds a state out of small steps, makes one edit, and compares its answer, the worklogs
 * and the queue. What an edit does to the queue depends on whether an earlier write for the
 * worklog is unsent, already tried, being sent or failed. Separate tests cover concurrent creates,
 * the due time of a revived write and the stopping of a timer.
 */
#include <barrier>
#include <functional>
#include <set>
#include <thread>

#include "store_fixture.h"

namespace quillo::cache::testing {
namespace {

using Strings = std::vector<std::string>;

// What an edit answered: the id for create and move, "" for update and delete,
// or "error:<kind>".
using Answer = std::string;

// Declared ahead because the types depend on each other in a ring: the fixture takes EditCase as
// its parameter, EditCase holds Steps, and a Step takes the fixture.
class OfflineEditsTest;
using Step = std::function<Answer(OfflineEditsTest&)>;

// One edit and the state it must leave. The arrange steps run in order and may not answer an
// error; act is the edit under test, and its answer may be one. Expected rows are columns joined
// by "|", with "~" for NULL, so "create|10|A-1|~|~|tmp_1" is a create that has no Jira worklog id
// and no new issue key.
struct EditCase {
  const char* name;
  std::vector<Step> arrange;
  Step act;
  Answer answer;
  Strings worklogs;  // worklog_id|issue_key|start|duration|comment|sync_state
  Strings
      writes;  // op|issue_id|issue_key|worklog_id|new_issue_key|local_worklog_id|start|duration|comment|status|key
  std::string counters = "";  // wl_temp_seq/wl_op_seq; empty: not checked
};
void PrintTo(const EditCase& row, std::ostream* out) { *out << row.name; }

class OfflineEditsTest : public StoreTest, public ::testing::WithParamInterface<EditCase> {
 public:
  // Sorted by id as text, so "500" stands before "tmp_1" in the expected lists, whatever order the
  // rows were written in.
  Strings worklogs() {
    return rows(
        "SELECT worklog_id, issue_key, started_at_ms, duration_sec, comment, sync_state "
        "FROM worklogs ORDER BY worklog_id");
  }
  // In the order of queueing, so the expected lists also fix which write comes first, for example
  // a create before the update that relies on it.
  Strings writes() {
    return rows(
        "SELECT op, issue_id, issue_key, worklog_id, new_issue_key, local_worklog_id, "
        "started_at_ms, duration_sec, comment, status, idempotency_key FROM pending_writes "
        "ORDER BY id");
  }
  // A counter that was never used has no settings row. COALESCE turns that into "~"; without it
  // the NULL would make the whole joined string NULL. "1/~" means one temporary id given out and
  // no operation number taken.
  std::string counters() {
    return one(
        "SELECT COALESCE((SELECT value FROM app_settings WHERE key='wl_temp_seq'),'~') || '/' || "
        "COALESCE((SELECT value FROM app_settings WHERE key='wl_op_seq'),'~')");
  }
};

template <class T>
Answer answer_of(const StoreResult<T>& result) {
  // Only the kind of the error is kept, so the cases do not depend on the wording of a message. A
  // void result has no value to hand on and becomes the empty answer, hence the compile-time
  // branch below.
  if (!result) return "error:" + to_string(result.error().kind);
  if constexpr (std::is_same_v<T, void>) {
    return "";
  } else {
    return *result;
  }
}

// Building blocks of the cases. The synced worklog 500 lives on issue 10.
Answer synced_500(OfflineEditsTest& t) {
  // The values go by position, so this line has to follow the column order of the worklogs table.
  t.exec("INSERT INTO worklogs VALUES ('500', NULL, '10', 'A-1', 'acc', 1000, 60, 'c', 1, 'synced')");
  return "";
}
// The start 1000, duration 60 and comment "c" differ from what update and move send, so an
// expected row shows which edit its values came from.
Answer create(OfflineEditsTest& t) {
  return answer_of(create_worklog_offline(t.db(), "acc", "10", "A-1", 1000, 60, std::string("c")));
}
// The captures are copies because the step runs long after this function has returned. The issue
// passed is 10 even for a worklog that was moved: in UpdateWhileMoveInFlightQueuesUpdateOfTmpId
// the queued update still names issue 20, so the issue of the stored worklog counts, not the one
// passed in.
Step update(std::string id, std::int64_t start, std::int64_t duration) {
  return [=](OfflineEditsTest& t) {
    return answer_of(update_worklog_offline(t.db(), "10", id, start, duration, std::string("u")));
  };
}
Step remove(std::string id) {
  return [=](OfflineEditsTest& t) { return answer_of(delete_worklog_offline(t.db(), "10", id)); };
}
// The issue given as the old place is 10 with key A-1, so this step fits worklogs that have not
// been moved before; a second move needs its own call.
Step move(std::string id, std::string issue_id, std::string issue_key) {
  return [=](OfflineEditsTest& t) {
    return answer_of(move_worklog_offline(t.db(), "acc", "10", id, "A-1", issue_id, issue_key, 3000, 90,
                                          std::string("m")));
  };
}
// For edits that must not pile up when repeated. The first answer is dropped; a second write
// queued by the repeat would show up in the compared rows.
Step twice(Step step) {
  return [=](OfflineEditsTest& t) {
    step(t);
    return step(t);
  };
}
Step sql(std::string statement) {
  return [=](OfflineEditsTest& t) {
    t.exec(statement);
    return "";
  };
}
// Puts each queued write in the state of being sent. Later edits may then no longer change those
// rows, since the values could already be on their way.
Answer all_in_flight(OfflineEditsTest& t) {
  t.exec("UPDATE pending_writes SET status='in_flight'");
  return "";
}
// The cases do not compare next_attempt_ms; that a revived write loses its waiting time is checked
// in revived_write_is_due_at_once.
Answer all_failed(OfflineEditsTest& t) {
  t.exec("UPDATE pending_writes SET status='failed', next_attempt_ms=99");
  return "";
}
// A create that was tried once: it may exist in Jira already.
Answer all_retried(OfflineEditsTest& t) {
  t.exec("UPDATE pending_writes SET attempts=1");
  return "";
}
// The sync engine's booking of a finished create: reconciled, then removed.
Step created_in_jira(std::string local, std::string jira) {
  return [=](OfflineEditsTest& t) {
    // EXPECT and not ASSERT: the ASSERT macros leave with a bare return, which does not compile in
    // a lambda that returns a value.
    EXPECT_TRUE(reconcile_created_worklog(t.db(), local, jira, "10", "A-1").has_value());
    t.exec("DELETE FROM pending_writes WHERE op='create'");
    return "";
  };
}

TEST_P(OfflineEditsTest, edit) {
  const EditCase& c = GetParam();
  for (const Step& step : c.arrange) {
    // A failed arrange step ends the test here, before the edit runs on a state the case did not
    // mean. rfind with position 0 matches only at the start of the answer.
    const Answer arranged = step(*this);
    ASSERT_EQ(arranged.rfind("error:", 0), std::string::npos) << arranged;
  }
  EXPECT_EQ(c.act(*this), c.answer);
  EXPECT_EQ(worklogs(), c.worklogs);
  EXPECT_EQ(writes(), c.writes);
  if (!c.counters.empty()) {
    EXPECT_EQ(counters(), c.counters);
  }
}

// The write of the first create, untouched. Cases that expect it after an edit check that the edit
// did not alter the queued create: its values, its status and its key are still those of the
// create step.
const std::string kCreate1 = "create|10|A-1|~|~|tmp_1|1000|60|c|queued|tmp_1:create:0";

// The last column is the idempotency key: worklog id, operation and a number. A create uses 0; the
// other operations take the next wl_op_seq, which is not given out again when its write is
// dropped. In MoveOfSyncedQueuesMoveAndHidesOld the update took 1, so the move is tmp_1:move:2 and
// the counters read 1/2. An edit that folds into a waiting write keeps that write's key. A write
// in flight, or a create or move already tried, stays as it is, and the edit queues another behind
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, OfflineEditsTest,
    ::testing::Values(
        // Creates.
        EditCase{"FirstCreateIsTmp1",
                 {},
                 create,
                 "tmp_1",
                 {"tmp_1|A-1|1000|60|c|pending_create"},
                 {kCreate1},
                 "1/~"},
        EditCase{"SecondCreateIsTmp2",
                 {create},
                 create,
                 "tmp_2",
                 {"tmp_1|A-1|1000|60|c|pending_create", "tmp_2|A-1|1000|60|c|pending_create"},
                 {kCreate1, "create|10|A-1|~|~|tmp_2|1000|60|c|queued|tmp_2:create:0"},
                 "2/~"},
        // The unsent path: the queued create carries every later edit.
        EditCase{"UnsentUpdateFoldsIntoCreate",
                 {create},
                 twice(update("tmp_1", 2000, 120)),
                 "",
                 {"tmp_1|A-1|2000|120|u|pending_create"},
                 {"create|10|A-1|~|~|tmp_1|2000|120|u|queued|tmp_1:create:0"},
                 "1/~"},
        EditCase{"UnsentDeleteLeavesNothing", {create}, remove("tmp_1"), "", {}, {}},
        EditCase{"UnsentMoveRewritesCreate",
                 {create},
                 move("tmp_1", "20", "B-1"),
                 "tmp_1",
                 {"tmp_1|B-1|3000|90|m|pending_create"},
                 {"create|20|B-1|~|~|tmp_1|3000|90|m|queued|tmp_1:create:0"}},
        // The general path.
        EditCase{"SyncedUpdateTwiceQueuesOneWrite",
                 {synced_500},
                 twice(update("500", 2000, 120)),
                 "",
                 {"500|A-1|2000|120|u|pending_update"},
                 {"update|10|~|500|~|500|2000|120|u|queued|500:update:1"},
                 "~/1"},
        EditCase{"UpdateWhileUpdateInFlightQueuesAnother",
                 {synced_500, update("500", 2000, 120), all_in_flight},
                 update("500", 2500, 30),
                 "",
                 {"500|A-1|2500|30|u|pending_update"},
                 {"update|10|~|500|~|500|2000|120|u|in_flight|500:update:1",
                  "update|10|~|500|~|500|2500|30|u|queued|500:update:2"}},
        EditCase{"UpdateOfUnknownIdQueuesAnyway",
                 {},
                 update("777", 1, 2),
                 "",
                 {},
                 {"update|10|~|777|~|777|1|2|u|queued|777:update:1"}},
        EditCase{"DeleteDropsQueuedUpdateAndQueuesOnce",
                 {synced_500, update("500", 2000, 120)},
                 twice(remove("500")),
                 "",
                 {"500|A-1|2000|120|u|pending_delete"},
                 {"delete|10|~|500|~|500|~|~|~|queued|500:delete:2"}},
        EditCase{"MoveOfSyncedQueuesMoveAndHidesOld",
                 {synced_500, update("500", 2000, 120)},
                 move("500", "20", "B-1"),
                 "tmp_1",
                 {"500|A-1|2000|120|u|pending_delete", "tmp_1|B-1|3000|90|m|pending_create"},
                 {"move|10|~|500|B-1|tmp_1|3000|90|m|queued|tmp_1:move:2"},
                 "1/2"},
        // Rollback: a failing statement leaves rows, writes and counters as they were.
        EditCase{"CreateWhoseWriteFailsLeavesNothing",
                 {sql("INSERT INTO pending_writes (op, idempotency_key, created_at_ms, updated_at_ms)"
                      " VALUES ('create', 'tmp_1:create:0', 1, 1)")},
                 create,
                 "error:sqlite",
                 {},
                 {"create|~|~|~|~|~|~|~|~|queued|tmp_1:create:0"},
                 "~/~"},
        EditCase{"MoveWhoseWriteFailsLeavesNothing",
                 {synced_500, sql("CREATE TRIGGER refuse BEFORE INSERT ON pending_writes WHEN NEW.op = 'move'"
                                  " BEGIN SELECT RAISE(ABORT, 'refused'); END")},
                 move("500", "20", "B-1"),
                 "error:sqlite",
                 {"500|A-1|1000|60|c|synced"},
                 {},
                 "~/~"},
        // Edits of a worklog whose create or move is being sent still reach Jira.
        EditCase{"UpdateWhileCreateInFlightQueuesUpdateOfTmpId",
                 {create, all_in_flight},
                 update("tmp_1", 2000, 120),
                 "",
                 {"tmp_1|A-1|2000|120|u|pending_create"},
                 {"create|10|A-1|~|~|tmp_1|1000|60|c|in_flight|tmp_1:create:0",
                  "update|10|~|tmp_1|~|tmp_1|2000|120|u|queued|tmp_1:update:1"}},
        EditCase{"DeleteWhileCreateInFlightQueuesDeleteOfTmpId",
                 {create, all_in_flight},
                 remove("tmp_1"),
                 "",
                 {"tmp_1|A-1|1000|60|c|pending_delete"},
                 {"create|10|A-1|~|~|tmp_1|1000|60|c|in_flight|tmp_1:create:0",
                  "delete|10|~|tmp_1|~|tmp_1|~|~|~|queued|tmp_1:delete:1"}},
        EditCase{"MoveWhileCreateInFlightMovesTheTmpId",
                 {create, all_in_flight},
                 move("tmp_1", "20", "B-1"),
                 "tmp_2",
                 {"tmp_1|A-1|1000|60|c|pending_delete", "tmp_2|B-1|3000|90|m|pending_create"},
                 {"create|10|A-1|~|~|tmp_1|1000|60|c|in_flight|tmp_1:create:0",
                  "move|10|~|tmp_1|B-1|tmp_2|3000|90|m|queued|tmp_2:move:1"}},
        EditCase{"UpdateOfMovedWorklogFoldsIntoMove",
                 {synced_500, move("500", "20", "B-1")},
                 update("tmp_1", 2000, 120),
                 "",
                 {"500|A-1|1000|60|c|pending_delete", "tmp_1|B-1|2000|120|u|pending_create"},
                 {"move|10|~|500|B-1|tmp_1|2000|120|u|queued|tmp_1:move:1"}},
        EditCase{"MoveOfMovedWorklogRewritesMove",
                 {synced_500, move("500", "20", "B-1")},
                 [](OfflineEditsTest& test) {
                   // Called directly because the worklog now lives on issue 20, which the move
                   // step cannot say. The queued write still names issue 10 and worklog 500, where
                   // Jira has it, so two moves made offline reach Jira as one.
                   return answer_of(move_worklog_offline(test.db(), "acc", "20", "tmp_1", "B-1", "30", "C-1",
                                                         4000, 10, std::nullopt));
                 },
                 "tmp_1",
                 // Given no comment, the move keeps the one it carries.
                 {"500|A-1|1000|60|c|pending_delete", "tmp_1|C-1|4000|10|m|pending_create"},
                 {"move|10|~|500|C-1|tmp_1|4000|10|m|queued|tmp_1:move:1"}},
        EditCase{"DeleteOfMovedWorklogDeletesTheOriginalInJira",
                 {synced_500, move("500", "20", "B-1")},
                 remove("tmp_1"),
                 "",
                 {"500|A-1|1000|60|c|pending_delete"},
                 {"delete|10|~|500|~|500|~|~|~|queued|500:delete:2"}},
        EditCase{"UpdateWhileMoveInFlightQueuesUpdateOfTmpId",
                 {synced_500, move("500", "20", "B-1"), all_in_flight},
                 update("tmp_1", 2000, 120),
                 "",
                 {"500|A-1|1000|60|c|pending_delete", "tmp_1|B-1|2000|120|u|pending_create"},
                 {"move|10|~|500|B-1|tmp_1|3000|90|m|in_flight|tmp_1:move:1",
                  "update|20|~|tmp_1|~|tmp_1|2000|120|u|queued|tmp_1:update:2"}},
        // A create that was tried keeps the values its retry looks for in Jira.
        EditCase{"UpdateOfRetriedCreateQueuesUpdateOfTmpId",
                 {create, all_retried},
                 update("tmp_1", 2000, 120),
                 "",
                 {"tmp_1|A-1|2000|120|u|pending_create"},
                 {kCreate1, "update|10|~|tmp_1|~|tmp_1|2000|120|u|queued|tmp_1:update:1"}},
        EditCase{"DeleteOfRetriedCreateKeepsItAndQueuesDelete",
                 {create, all_retried},
                 remove("tmp_1"),
                 "",
                 {"tmp_1|A-1|1000|60|c|pending_delete"},
                 {kCreate1, "delete|10|~|tmp_1|~|tmp_1|~|~|~|queued|tmp_1:delete:1"}},
        EditCase{"MoveOfRetriedCreateMovesTheTmpId",
                 {create, all_retried},
                 move("tmp_1", "20", "B-1"),
                 "tmp_2",
                 {"tmp_1|A-1|1000|60|c|pending_delete", "tmp_2|B-1|3000|90|m|pending_create"},
                 {kCreate1, "move|10|~|tmp_1|B-1|tmp_2|3000|90|m|queued|tmp_2:move:1"}},
        EditCase{"UpdateOfRetriedMoveQueuesUpdateOfTmpId",
                 {synced_500, move("500", "20", "B-1"), all_retried},
                 update("tmp_1", 2000, 120),
                 "",
                 {"500|A-1|1000|60|c|pending_delete", "tmp_1|B-1|2000|120|u|pending_create"},
                 {"move|10|~|500|B-1|tmp_1|3000|90|m|queued|tmp_1:move:1",
                  "update|20|~|tmp_1|~|tmp_1|2000|120|u|queued|tmp_1:update:2"}},
        EditCase{"DeleteWhileMoveInFlightQueuesDeleteOfTmpId",
                 {synced_500, move("500", "20", "B-1"), all_in_flight},
                 remove("tmp_1"),
                 "",
                 {"500|A-1|1000|60|c|pending_delete", "tmp_1|B-1|3000|90|m|pending_delete"},
                 {"move|10|~|500|B-1|tmp_1|3000|90|m|in_flight|tmp_1:move:1",
                  "delete|20|~|tmp_1|~|tmp_1|~|~|~|queued|tmp_1:delete:2"}},
        // A worklog waiting for deletion is not brought back.
        EditCase{"UpdateOfDeletedWorklogIsRefused",
                 {synced_500, remove("500")},
                 update("500", 2000, 120),
                 "error:not found",
                 {"500|A-1|1000|60|c|pending_delete"},
                 {"delete|10|~|500|~|500|~|~|~|queued|500:delete:1"}},
        EditCase{"MoveOfDeletedWorklogIsRefused",
                 {synced_500, remove("500")},
                 move("500", "20", "B-1"),
                 "error:not found",
                 {"500|A-1|1000|60|c|pending_delete"},
                 {"delete|10|~|500|~|500|~|~|~|queued|500:delete:1"},
                 "~/1"},
        // A temporary id that Jira's id has replaced still names the worklog.
        EditCase{"UpdateOfReconciledTmpIdReachesJiraId",
                 {create, created_in_jira("tmp_1", "900")},
                 update("tmp_1", 2000, 120),
                 "",
                 {"900|A-1|2000|120|u|pending_update"},
                 {"update|10|~|900|~|900|2000|120|u|queued|900:update:1"}},
        EditCase{"DeleteOfReconciledTmpIdReachesJiraId",
                 {create, created_in_jira("tmp_1", "900")},
                 remove("tmp_1"),
                 "",
                 {"900|A-1|1000|60|c|pending_delete"},
                 {"delete|10|~|900|~|900|~|~|~|queued|900:delete:1"}},
        EditCase{"UnknownTmpIdIsRefused", {}, update("tmp_9", 1, 2), "error:not found", {}, {}, "~/~"},
        // A write Jira refused for good is sent again once the user edits the worklog.
        EditCase{"EditRevivesFailedUpdate",
                 {synced_500, update("500", 2000, 120), all_failed},
                 update("500", 2500, 30),
                 "",
                 {"500|A-1|2500|30|u|pending_update"},
                 {"update|10|~|500|~|500|2500|30|u|queued|500:update:1"}},
        EditCase{"EditRevivesFailedCreate",
                 {create, all_failed},
                 update("tmp_1", 2000, 120),
                 "",
                 {"tmp_1|A-1|2000|120|u|pending_create"},
                 {"create|10|A-1|~|~|tmp_1|2000|120|u|queued|tmp_1:create:0"}},
        EditCase{"DeleteOfFailedCreateLeavesNothing", {create, all_failed}, remove("tmp_1"), "", {}, {}}),
    [](const auto& tpi) { return std::string(tpi.param.name); });

// Creates from several threads at once: each gets its own id, and a fresh
// reader of the file finds every acknowledged worklog with its queued write.
TEST_F(StoreTest, concurrent_creates_are_all_kept_with_distinct_ids) {
  constexpr int kThreads = 4;
  constexpr int kEach = 10;
  // Holds the threads until all have started, so that their creates really overlap.
  std::barrier start(kThreads);
  // One list per thread, sized before the threads start. Each thread adds only to its own list, so
  // the lists need no lock; they are read after the joins.
  std::vector<std::vector<std::string>> ids(kThreads);
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kEach; ++i) {
        auto id = create_worklog_offline(db(), "acc", "10", "A-1", i, 60, std::nullopt);
        // A failed create leaves no id here, so it shows below as a total under 40.
        if (id) ids[t].push_back(*id);
      }
    });
  }
  for (auto& writer : writers) writer.join();
  // The old database is let go before the file is opened again, so the checks below read what
  // reached the file and not what the writing connection still held.
  db_.reset();
  auto reader = open_database(path(), &clock_);
  ASSERT_TRUE(reader.has_value());
  db_ = std::move(*reader);
  std::set<std::string> all;
  for (const auto& list : ids) all.insert(list.begin(), list.end());
  // The set drops duplicates, so 40 is reached only if each of the 4 times 10 creates succeeded
  // and no two got the same id.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
  for (const std::string& id : all) {
    EXPECT_EQ(one("SELECT COUNT(*) FROM pending_writes WHERE op='create' AND local_worklog_id='" + id + "'"),
              "1")
        << id;
    EXPECT_EQ(one("SELECT sync_state FROM worklogs WHERE worklog_id='" + id + "'"), "pending_create") << id;
  }
  // The counter equals the number of creates, so no temporary id was skipped and no increment was
  // lost between threads.
  EXPECT_EQ(get_setting(db(), "wl_temp_seq").value(),
            std::optional<std::string>(std::to_string(kThreads * kEach)));
}

TEST_F(StoreTest, revived_write_is_due_at_once) {
  ASSERT_TRUE(create_worklog_offline(db(), "acc", "10", "A-1", 1000, 60, std::nullopt).has_value());
  // The failed write is set to wait another 100 seconds. The edit must clear that time, shown as
  // "~", and not only the status; otherwise the revived write would carry the old delay.
  exec("UPDATE pending_writes SET status='failed', next_attempt_ms=" +
       std::to_string(clock_.now_ms() + 100'000));
  ASSERT_TRUE(update_worklog_offline(db(), "10", "tmp_1", 1, 2, std::nullopt).has_value());
  EXPECT_EQ(one("SELECT status, next_attempt_ms FROM pending_writes"), "queued|~");
}

TEST_F(StoreTest, a_stop_stores_its_worklog_and_clears_the_timer_in_one_transaction) {
  ASSERT_TRUE(save_active_timer(db(), std::string("A-1"), std::string("10"), 5, std::nullopt).has_value());
  // The fields go by position: account, issue id, issue key, start, duration and comment. Start 5
  // is the one the timer was saved with.
  auto id = store_stopped_timer(db(), StoppedTimer{"acc", "10", std::string("A-1"), 5, 60, std::nullopt});
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(one("SELECT COUNT(*) FROM active_timer"), "0");
  EXPECT_EQ(one("SELECT COUNT(*) FROM worklogs"), "1");
}

TEST_F(StoreTest, a_stop_that_cannot_clear_the_timer_stores_nothing) {
  ASSERT_TRUE(save_active_timer(db(), std::string("A-1"), std::string("10"), 5, std::nullopt).has_value());
  // Makes the clearing of the timer fail. The worklog and its queued write must then be gone too,
  // with the timer still there. Were the worklog kept, stopping the same timer again would store
  // the same time twice.
  exec("CREATE TRIGGER keep BEFORE DELETE ON active_timer BEGIN SELECT RAISE(ABORT, 'kept'); END");
  auto id = store_stopped_timer(db(), StoppedTimer{"acc", "10", std::string("A-1"), 5, 60, std::nullopt});
  ASSERT_FALSE(id.has_value());
  EXPECT_EQ(one("SELECT COUNT(*) FROM worklogs"), "0");
  EXPECT_EQ(one("SELECT COUNT(*) FROM pending_writes"), "0");
  EXPECT_EQ(one("SELECT COUNT(*) FROM active_timer"), "1");
}

}  // namespace
}  // namespace quillo::cache::testing
