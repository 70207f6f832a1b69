/*
 * Checks two small tables: the active timer, which holds at most one row, and the recent worklogs,
 * which are grouped by issue for display. The recent list depends on the clock, so the test moves
 * it by hand before adding entries.
 */
#include "store_fixture.h"

namespace quillo::cache::testing {
namespace {

using ::testing::ElementsAre;

class TimerRowTest : public StoreTest {};

TEST_F(TimerRowTest, saved_twice_keeps_one_row_with_the_second_values) {
  ASSERT_TRUE(save_active_timer(db(), std::nullopt, std::nullopt, 10, "first").has_value());
  EXPECT_EQ(load_active_timer(db()).value(),
            (std::optional<ActiveTimerRow>(ActiveTimerRow{std::nullopt, std::nullopt, 10, "first"})));
  ASSERT_TRUE(save_active_timer(db(), std::string("A-1"), std::string("1"), 20, std::nullopt).has_value());
  // The second save replaces every value, so the comment "first" is gone and not kept where null
  // was given.
  EXPECT_EQ(load_active_timer(db()).value(),
            (std::optional<ActiveTimerRow>(ActiveTimerRow{"A-1", "1", 20, std::nullopt})));
  EXPECT_EQ(one("SELECT COUNT(*) FROM active_timer"), "1");
  ASSERT_TRUE(clear_active_timer(db()).has_value());
  // Clearing when there is no timer succeeds as well.
  ASSERT_TRUE(clear_active_timer(db()).has_value());
  EXPECT_EQ(load_active_timer(db()).value(), std::optional<ActiveTimerRow>());
}

TEST_F(TimerRowTest, recent_issues_group_by_key_newest_first) {
  ASSERT_TRUE(ensure_issue_stub(db(), "ABC-1", "1").has_value());
  ASSERT_TRUE(ensure_issue_stub(db(), "ABC-2", "2").has_value());
  // An id that matches no cached issue is accepted without an error but stores nothing, as the
  // final count shows.
  ASSERT_TRUE(add_recent_worklog(db(), "unknown").has_value());
  for (std::int64_t at : {10, 11, 12}) {
    clock_.set(at * 3'600'000);
    ASSERT_TRUE(add_recent_worklog(db(), "1").has_value());
    // The rename falls after two of the three entries. All three must still form one group, shown
    // under the new summary.
    if (at == 11) {
      ASSERT_TRUE(update_issue_summary(db(), "ABC-1", "renamed").has_value());
    }
  }
  // The clock goes back to half past eleven, so the entry added last is not the newest. ABC-1
  // leads by its latest time, 12 hours, not by the order of adding.
  clock_.set(11 * 3'600'000 + 1'800'000);
  ASSERT_TRUE(add_recent_worklog(db(), "2").has_value());
  auto recent = recent_issues(db(), 5);
  ASSERT_TRUE(recent.has_value());
  EXPECT_THAT(*recent, ElementsAre(RecentIssue{"ABC-1", "1", "renamed", 12 * 3'600'000},
                                   RecentIssue{"ABC-2", "2", "", 11 * 3'600'000 + 1'800'000}));
  EXPECT_EQ(recent_issues(db(), 0)->size(), 0u);
  // Three entries for issue 1 and one for issue 2.
  EXPECT_EQ(one("SELECT COUNT(*) FROM recent_worklogs"), "4");
}

}  // namespace
}  // namespace quillo::cache::testing
