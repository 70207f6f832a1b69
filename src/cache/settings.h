#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cache/database.h"

namespace quillo::cache {

inline constexpr std::string_view kTempSeqKey = "wl_temp_seq";
inline constexpr std::string_view kOpSeqKey = "wl_op_seq";

StoreResult<std::optional<std::string>> get_setting(Database& db, std::string_view key);
StoreResult<void> set_setting(Database& db, std::string_view key, std::string_view value);

// Hands out the next value of a counter setting (1 when missing or unreadable).
// Runs on a connection its caller already holds, inside the caller's transaction.
StoreResult<std::int64_t> next_seq(Connection& connection, std::string_view key);

// The setting key of an issue's coverage marker: "wl_issue_covered:{key}".
std::string issue_covered_key(std::string_view issue_key);
StoreResult<bool> is_issue_covered(Database& db, std::string_view issue_key);
StoreResult<std::optional<std::int64_t>> get_issue_covered_at(Database& db, std::string_view issue_key);
// Stores the current time as the issue's coverage marker.
StoreResult<void> set_issue_covered_at(Database& db, std::string_view issue_key);

// Decimal parsers of stored setting texts: an optional leading "+" (and "-" for
// the signed form), digits only.
std::optional<std::int64_t> parse_setting_i64(std::string_view text);
std::optional<std::uint32_t> parse_setting_u32(std::string_view text);

}  // namespace quillo::cache
