#pragma once

#include <cstdint>
#include <optional>

namespace quillo::sync {

// Delay before a write that failed (not by a transport failure) is due again:
// min(1000 * 2^k, 600000) ms with k = min(max(attempts, 0), 20), `attempts` as
// read before the try.
std::int64_t backoff_delay_ms(std::int64_t attempts);

// Whether Jira refused the write for a reason that sending it again cannot
// change: a 4xx status other than 401 (credentials may be fixed), 408 (the
// server timed out) and 429 (rate limited).
bool is_permanent_refusal(std::uint16_t status);

// A write refused for good is given up ('failed') once this many tries, the
// refused one included, have been counted.
inline constexpr std::int64_t kPermanentRefusalTries = 3;

// The delay to book for a failed write: the back-off, but never earlier than
// the Retry-After time that Jira asked for.
std::int64_t failure_delay_ms(std::int64_t attempts, std::optional<std::int64_t> retry_after_ms);

}  // namespace quillo::sync
