/*
 * Works out when a failed write is due again and which refusals are permanent, from its arguments
 * alone.
 */
#include "sync/retry_policy.h"

#include <algorithm>

namespace quillo::sync {

std::int64_t backoff_delay_ms(std::int64_t attempts) {
  // The clamp keeps the shift valid: 3 attempts give 8000 ms, 10 give 1024000, cut to 600000.
  const std::int64_t k = std::min<std::int64_t>(std::max<std::int64_t>(attempts, 0), 20);
  return std::min<std::int64_t>(std::int64_t{1000} << k, 600'000);
}

bool is_permanent_refusal(std::uint16_t status) {
  return status >= 400 && status < 500 && status != 401 && status != 408 && status != 429;
}

std::int64_t failure_delay_ms(std::int64_t attempts, std::optional<std::int64_t> retry_after_ms) {
  const std::int64_t backoff = backoff_delay_ms(attempts);
  return retry_after_ms ? std::max(backoff, *retry_after_ms) : backoff;
}

}  // namespace quillo::sync
