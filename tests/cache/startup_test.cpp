/*
 * Checks what load_startup_values gathers from the timer row and the settings, and how writes left
 * in flight are queued again. The loader returns a plain struct instead of a result, so bad or
 * missing data shows up as default values and not as an error.
 */
#include "store_fixture.h"

namespace quillo::cache::testing {
namespace {

class StartupTest : public StoreTest {};

TEST_F(StartupTest, empty_store_gives_the_defaults) { EXPECT_EQ(load_startup_values(db()), StartupValues{}); }

TEST_F(StartupTest, loads_timer_counts_and_account) {
  ASSERT_TRUE(save_active_timer(db(), std::string("A-1"), std::string("10"), 1234, "note").has_value());
  // These rows bypass the setters to put exact texts in the table, among them a signed count and
  // an empty account.
  exec(
      "INSERT INTO app_settings VALUES ('last_cached_count', '+7'), ('last_synced_at', '-1'),"
      " ('account_id', '')");
  const StartupValues values = load_startup_values(db());
  EXPECT_EQ(values.timer, (ActiveTimerRow{"A-1", "10", 1234, "note"}));
  EXPECT_EQ(values.last_cached_count, 7u);
  EXPECT_EQ(values.last_synced_at, -1);
  EXPECT_EQ(values.account_id, std::string());
}

TEST_F(StartupTest, timer_with_text_start_is_not_loaded) {
  // SQLite column types are affinities: a text that cannot be turned into a number is stored as it
  // is, so this insert succeeds.
  exec("INSERT INTO active_timer (id, issue_key, issue_id, started_at) VALUES (1, 'A-1', '1', 'soon')");
  EXPECT_FALSE(load_startup_values(db()).timer.has_value());
  // The same row is an error for load_active_timer, whereas the startup loader above gives no
  // timer and carries on.
  EXPECT_FALSE(load_active_timer(db()).has_value());
}

// One text read under two rules: as an unsigned 32-bit count that falls back to 0, and as a signed
// 64-bit time that falls back to null.
struct NumberCase {
  const char* name;
  const char* text;
  std::uint32_t count;
  std::optional<std::int64_t> synced;
};
void PrintTo(const NumberCase& row, std::ostream* out) { *out << row.name; }

class StartupNumberTest : public StoreTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(StartupNumberTest, parses_stored_text) {
  const NumberCase& c = GetParam();
  ASSERT_TRUE(set_setting(db(), "last_cached_count", c.text).has_value());
  ASSERT_TRUE(set_setting(db(), "last_synced_at", c.text).has_value());
  const StartupValues values = load_startup_values(db());
  EXPECT_EQ(values.last_cached_count, c.count);
  EXPECT_EQ(values.last_synced_at, c.synced);
}

// The whole text has to be a number, so "7 " is refused and not read as 7. "-7" is a valid time
// but no valid count. 4294967295 is the largest count; one more gives 0 and is not held at the
// maximum, while the time still takes it.
INSTANTIATE_TEST_SUITE_P(Cases, StartupNumberTest,
                         ::testing::Values(NumberCase{"Plain", "42", 42, 42},
                                           NumberCase{"PlusSign", "+7", 7, 7},
                                           NumberCase{"Negative", "-7", 0, -7},
                                           NumberCase{"TrailingBlank", "7 ", 0, std::nullopt},
                                           NumberCase{"Empty", "", 0, std::nullopt},
                                           NumberCase{"AboveU32", "4294967296", 0, 4294967296},
                                           NumberCase{"MaxU32", "4294967295", 4294967295u, 4294967295},
                                           NumberCase{"Exponent", "1.5e3", 0, std::nullopt},
                                           NumberCase{"SignAlone", "+", 0, std::nullopt}),
                         [](const auto& tpi) { return std::string(tpi.param.name); });

TEST_F(StartupTest, in_flight_writes_are_queued_again_with_one_more_attempt) {
  ASSERT_TRUE(create_worklog_offline(db(), "acc", "1", "A-1", 0, 60, std::nullopt).has_value());
  // Sets the state of a write whose sending was cut short, with values that can be told apart
  // afterwards.
  exec("UPDATE pending_writes SET status='in_flight', attempts=2, next_attempt_ms=77, last_error='e'");
  auto changed = requeue_in_flight_writes(db());
  ASSERT_TRUE(changed.has_value());
  EXPECT_EQ(*changed, 1);
  // The interrupted sending counts as an attempt, so 2 becomes 3. The next attempt time and the
  // last error are left alone.
  EXPECT_EQ(one("SELECT status, attempts, next_attempt_ms, last_error FROM pending_writes"), "queued|3|77|e");
}

}  // namespace
}  // namespace quillo::cache::testing
