// The kind columns read back as typed values, and a text this version does not
// know is an error value rather than a crash or a guessed default.
#include "store_fixture.h"

namespace quillo::cache::testing {
namespace {

// Both directions are checked against fixed texts. Changing a word in to_text and its parser
// together would still round-trip, but rows already in a file would no longer be understood.
TEST(StoredKinds, every_kind_reads_back_from_its_stored_text) {
  // Written out here rather than built with to_text: these are the texts in the file.
  const std::pair<WriteOp, const char*> ops[] = {{WriteOp::create, "create"},
                                                 {WriteOp::update, "update"},
                                                 {WriteOp::remove, "delete"},
                                                 {WriteOp::move, "move"}};
  // The enumerator and its text differ for WriteOp::remove, which is stored as "delete".
  for (const auto& [op, text] : ops) {
    EXPECT_EQ(to_text(op), text);
    EXPECT_EQ(parse_write_op(text), op) << text;
  }
  const std::pair<WriteStatus, const char*> statuses[] = {{WriteStatus::queued, "queued"},
                                                          {WriteStatus::in_flight, "in_flight"},
                                                          {WriteStatus::failed, "failed"}};
  for (const auto& [status, text] : statuses) {
    EXPECT_EQ(to_text(status), text);
    EXPECT_EQ(parse_write_status(text), status) << text;
  }
  const std::pair<SyncState, const char*> states[] = {{SyncState::synced, "synced"},
                                                      {SyncState::pending_create, "pending_create"},
                                                      {SyncState::pending_update, "pending_update"},
                                                      {SyncState::pending_delete, "pending_delete"}};
  for (const auto& [state, text] : states) {
    EXPECT_EQ(to_text(state), text);
    EXPECT_EQ(parse_sync_state(text), state) << text;
  }
}

TEST(StoredKinds, near_misses_are_not_known) {
  // Each text is close to a stored one: wrong case, a trailing blank, an enumerator's name in
  // place of its text, a missing underscore, or only the first part. All three parsers get every
  // text, so none may trim, fold case or match a prefix.
  for (const char* text : {"", "Create", "delete ", "remove", "inflight", "pending", "SYNCED"}) {
    EXPECT_FALSE(parse_write_op(text).has_value()) << text;
    EXPECT_FALSE(parse_write_status(text).has_value()) << text;
    EXPECT_FALSE(parse_sync_state(text).has_value()) << text;
  }
}

using StoredKindRead = StoreTest;

TEST_F(StoredKindRead, unknown_write_status_in_the_file_is_a_bad_value_error) {
  ASSERT_TRUE(create_worklog_offline(db(), "acc", "10", "A-1", 1000, 60, std::nullopt).has_value());
  // Raw SQL is used because the typed functions have no value for such a status.
  exec("UPDATE pending_writes SET status = 'parked'");
  auto rows = list_pending_writes(db());
  // One unreadable status fails the whole list, so the caller gets no partial result that silently
  // lacks a write.
  ASSERT_FALSE(rows.has_value());
  EXPECT_EQ(rows.error().kind, StoreErrorKind::bad_value);
  // The stored text is quoted in the message, which names the offending value.
  EXPECT_EQ(rows.error().message, "unknown write status 'parked'");
}

TEST_F(StoredKindRead, unknown_sync_state_in_the_file_is_a_bad_value_error) {
  // The values are positional and cover all ten columns; the last one is the sync state.
  exec("INSERT INTO worklogs VALUES ('500', NULL, '10', 'A-1', 'acc', 1000, 60, NULL, 1, 'limbo')");
  auto row = get_worklog_row(db(), "500");
  // The row exists, so the answer must be an error and not the empty optional that means no such
  // worklog.
  ASSERT_FALSE(row.has_value());
  EXPECT_EQ(row.error().kind, StoreErrorKind::bad_value);
  EXPECT_EQ(row.error().message, "unknown sync state 'limbo'");
}

TEST_F(StoredKindRead, unknown_op_is_kept_as_the_error_of_that_one_write) {
  ASSERT_TRUE(create_worklog_offline(db(), "acc", "10", "A-1", 1000, 60, std::nullopt).has_value());
  // A valid write is already queued, so this one shows whether a bad row disturbs its neighbour.
  exec(
      "INSERT INTO pending_writes (op, idempotency_key, status, created_at_ms, updated_at_ms) "
      "VALUES ('rename', 'x:rename:1', 'queued', 0, 0)");
  auto due = due_pending_writes(db());
  ASSERT_TRUE(due.has_value()) << to_string(due.error());
  // An unknown op is treated differently from an unknown status: both writes come back and the
  // good one stays usable.
  ASSERT_EQ(due->size(), 2u);
  EXPECT_EQ((*due)[0].op, WriteOp::create);
  ASSERT_FALSE((*due)[1].op.has_value());
  // The op field holds either the parsed value or the stored text as its error, so the caller can
  // deal with that single write.
  EXPECT_EQ((*due)[1].op.error(), "rename");
}

}  // namespace
}  // namespace quillo::cache::testing
