/*
 * Checks the app_settings table at three levels: plain texts through get_setting and set_setting,
 * counters through next_seq, and coverage times kept under a key for each issue. Numbers are
 * stored as text, so much of this concerns what happens when that text is not a number. The last
 * test covers the ranking of priority names, which needs no database.
 */
#include "store_fixture.h"

namespace quillo::cache::testing {
namespace {

class SettingsTest : public StoreTest {};

TEST_F(SettingsTest, absent_empty_and_replaced_values) {
  // A missing key is a successful read of nothing, while the next check shows that a stored empty
  // text stays distinct from it.
  EXPECT_EQ(get_setting(db(), "k").value(), std::optional<std::string>());
  ASSERT_TRUE(set_setting(db(), "k", "").has_value());
  EXPECT_EQ(get_setting(db(), "k").value(), std::optional<std::string>(""));
  ASSERT_TRUE(set_setting(db(), "k", "two").has_value());
  EXPECT_EQ(get_setting(db(), "k").value(), std::optional<std::string>("two"));
  EXPECT_EQ(one("SELECT COUNT(*) FROM app_settings WHERE key='k'"), "1");
}

struct SeqCase {
  const char* name;
  // Null leaves the key out of the table altogether.
  std::optional<std::string> stored;
  std::int64_t next;
};
void PrintTo(const SeqCase& row, std::ostream* out) { *out << row.name; }

class NextSeqTest : public StoreTest, public ::testing::WithParamInterface<SeqCase> {};

TEST_P(NextSeqTest, hands_out_the_following_value) {
  const SeqCase& c = GetParam();
  if (c.stored) {
    ASSERT_TRUE(set_setting(db(), "wl_op_seq", *c.stored).has_value());
  }
  // next_seq works on a connection that is already locked, so both calls run under one lock.
  auto connection = db().lock();
  auto first = next_seq(*connection, "wl_op_seq");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, c.next);
  auto second = next_seq(*connection, "wl_op_seq");
  ASSERT_TRUE(second.has_value());
  // The second call shows that the first wrote its value back. For "abc" the results are 1 and
  // then 2, so the unreadable text was replaced.
  EXPECT_EQ(*second, c.next + 1);
}

// Text that is not a whole number counts as 0 and gives 1. "4.5" is therefore not cut to 4, which
// would give 5.
INSTANTIATE_TEST_SUITE_P(Cases, NextSeqTest,
                         ::testing::Values(SeqCase{"Fresh", std::nullopt, 1}, SeqCase{"Stored41", "41", 42},
                                           SeqCase{"PlusSign", "+41", 42}, SeqCase{"Negative", "-5", -4},
                                           SeqCase{"Garbage", "abc", 1}, SeqCase{"Fraction", "4.5", 1}),
                         [](const auto& tpi) { return std::string(tpi.param.name); });

TEST_F(SettingsTest, coverage_markers) {
  EXPECT_EQ(is_issue_covered(db(), "ABC-1"), false);
  clock_.set(5000);
  ASSERT_TRUE(set_issue_covered_at(db(), "ABC-1").has_value());
  EXPECT_EQ(get_setting(db(), "wl_issue_covered:ABC-1").value(), std::optional<std::string>("5000"));
  EXPECT_EQ(get_issue_covered_at(db(), "ABC-1").value(), std::optional<std::int64_t>(5000));
  // Keys are exact texts.
  EXPECT_EQ(is_issue_covered(db(), "abc-1"), false);
  ASSERT_TRUE(set_setting(db(), "wl_issue_covered:ABC-2", "garbage").has_value());
  EXPECT_EQ(get_issue_covered_at(db(), "ABC-2").value(), std::optional<std::int64_t>());
  // Coverage depends on the key being present, not on its value: the unreadable time above reads
  // as none, yet the issue still counts as covered.
  EXPECT_EQ(is_issue_covered(db(), "ABC-2"), true);
}

TEST(PriorityOrderTest, maps_names_case_insensitively) {
  EXPECT_EQ(priority_order("Highest"), 0);
  EXPECT_EQ(priority_order("HIGH"), 1);
  EXPECT_EQ(priority_order("medium"), 2);
  EXPECT_EQ(priority_order("Low"), 3);
  EXPECT_EQ(priority_order("lowest"), 4);
  // Unknown and empty names share 5, one past the lowest known priority.
  EXPECT_EQ(priority_order("Blocker"), 5);
  EXPECT_EQ(priority_order(""), 5);
}

}  // namespace
}  // namespace quillo::cache::testing
