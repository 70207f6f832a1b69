/*
 * Checks the retry rules as plain functions, with no clock, queue or network: the doubling delay,
 * the statuses that make a refusal final, and how a Retry-After wait combines with the backoff.
 */
#include "sync/retry_policy.h"

#include <gtest/gtest.h>

namespace quillo::sync {
namespace {

TEST(RetryPolicy, backoff_doubles_from_one_second_up_to_ten_minutes) {
  struct Case {
    const char* name;
    std::int64_t attempts;
    std::int64_t delay;
  };
  // The delay is 1000 ms times two to the power of attempts: 9 gives 512'000, while 10 would give
  // 1'024'000 and is cut to 600'000.
  const Case cases[] = {
      {"first_failure_waits_one_second", 0, 1000},     {"second_failure_waits_two_seconds", 1, 2000},
      {"ninth_attempt_waits_512_seconds", 9, 512'000}, {"tenth_attempt_reaches_the_cap", 10, 600'000},
      {"far_beyond_stays_at_the_cap", 1000, 600'000},  {"negative_counts_as_zero", -4, 1000},
  };
  for (const auto& c : cases) EXPECT_EQ(backoff_delay_ms(c.attempts), c.delay) << c.name;
}

TEST(RetryPolicy, only_unchangeable_client_errors_are_permanent) {
  struct Case {
    std::uint16_t status;
    bool permanent;
  };
  // 401, 408 and 429 are the client errors that may pass later.
  const Case cases[] = {{400, true},  {403, true},  {404, true},  {410, true},  {499, true}, {401, false},
                        {408, false}, {429, false}, {500, false}, {503, false}, {399, false}};
  for (const auto& c : cases) EXPECT_EQ(is_permanent_refusal(c.status), c.permanent) << c.status;
}

TEST(RetryPolicy, retry_after_postpones_but_never_shortens_the_backoff) {
  EXPECT_EQ(failure_delay_ms(0, std::nullopt), 1000);
  EXPECT_EQ(failure_delay_ms(0, 120'000), 120'000);
  EXPECT_EQ(failure_delay_ms(9, 1000), 512'000);
}

}  // namespace
}  // namespace quillo::sync
