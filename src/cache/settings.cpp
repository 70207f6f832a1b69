/*
 * Keeps small values as text under keys in the app_settings table and turns stored texts back into
 * numbers. Functions that take a Database lock it themselves, while next_seq, read_setting and
 * write_setting work on a connection the caller already holds. A failed statement comes back as
 * the error, whereas a missing row or a text that is no valid number comes back as an empty
 * optional. Coverage markers are ordinary settings: the key carries the issue key and the value is
 * the time of marking.
 */
#include "cache/settings.h"

#include <charconv>
#include <limits>

#include "cache/internal.h"

namespace quillo::cache {
namespace {

// Digits with an optional sign; `allow_minus` for the signed form.
std::optional<std::int64_t> parse_decimal(std::string_view text, bool allow_minus) {
  bool negative = false;
  // Without `allow_minus` a leading "-" stays in the text, and the digit check below then refuses
  // it.
  if (!text.empty() && (text.front() == '+' || (allow_minus && text.front() == '-'))) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Catches a lone "+" or "-" as well as an empty text.
  if (text.empty()) return std::nullopt;
  // This check also refuses a second sign: without it "+-5" would lose its plus here and
  // from_chars would read the rest as -5.
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parse with the sign attached so the lowest value still fits.
  std::string digits = negative ? "-" : "";
  digits.append(text);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A number outside the 64-bit range ends here as none: 9223372036854775807 passes,
  // 9223372036854775808 does not.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

StoreResult<void> write_setting(Connection& connection, std::string_view key, std::string_view value) {
  auto statement = connection.prepare("INSERT OR REPLACE INTO app_settings (key, value) VALUES (?1, ?2)");
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(key, value);
  auto done = statement->run();
  if (!done) return std::unexpected(done.error());
  return {};
}

}  // namespace

StoreResult<std::optional<std::string>> detail::read_setting(Connection& connection, std::string_view key) {
  auto statement = connection.prepare("SELECT value FROM app_settings WHERE key = ?1");
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(key);
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::string>{};
  return statement->optional_text(0);
}

std::optional<std::int64_t> parse_setting_i64(std::string_view text) { return parse_decimal(text, true); }

std::optional<std::uint32_t> parse_setting_u32(std::string_view text) {
  // The limit counts the sign and leading zeros too, so a longer text is refused even if its
  // number is small.
  if (text.size() > 32) return std::nullopt;
  auto value = parse_decimal(text, false);
  // Minus was refused above, so only the upper bound needs a check before the cast: 4294967295
  // passes, 4294967296 gives none.
  if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

StoreResult<std::optional<std::string>> get_setting(Database& db, std::string_view key) {
  auto connection = db.lock();
  auto statement = connection->prepare("SELECT value FROM app_settings WHERE key = ?1");
  if (!statement) return std::unexpected(statement.error());
  statement->bind_all(key);
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::string>{};
  auto value = statement->text(0);
  if (!value) return std::unexpected(value.error());
  return std::optional<std::string>(std::move(*value));
}

StoreResult<void> set_setting(Database& db, std::string_view key, std::string_view value) {
  auto connection = db.lock();
  return write_setting(*connection, key, value);
}

// Reads and writes through the connection passed in, because get_setting and set_setting would
// each take the lock themselves. The new value is stored before it is returned: a stored "41"
// becomes "42" and the caller gets 42.
StoreResult<std::int64_t> next_seq(Connection& connection, std::string_view key) {
  auto stored = detail::read_setting(connection, key);
  if (!stored) return std::unexpected(stored.error());
  std::int64_t next = 1;
  if (*stored) {
    auto value = parse_setting_i64(**stored);
    // The bound keeps the addition from overflowing; a stored maximum starts again at 1, as an
    // unreadable text does.
    if (value && *value < std::numeric_limits<std::int64_t>::max()) next = *value + 1;
  }
  if (auto done = write_setting(connection, key, std::to_string(next)); !done) {
    return std::unexpected(done.error());
  }
  return next;
}

std::string issue_covered_key(std::string_view issue_key) {
  return std::string("wl_issue_covered:").append(issue_key);
}

// Only the presence of the marker counts, so a marker whose text is no number still reads as
// covered here, while get_issue_covered_at gives none for it.
StoreResult<bool> is_issue_covered(Database& db, std::string_view issue_key) {
  auto value = get_setting(db, issue_covered_key(issue_key));
  if (!value) return std::unexpected(value.error());
  return value->has_value();
}

StoreResult<std::optional<std::int64_t>> get_issue_covered_at(Database& db, std::string_view issue_key) {
  auto value = get_setting(db, issue_covered_key(issue_key));
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::optional<std::int64_t>{};
  return parse_setting_i64(**value);
}

StoreResult<void> set_issue_covered_at(Database& db, std::string_view issue_key) {
  const std::int64_t now = db.clock().now_ms();
  return set_setting(db, issue_covered_key(issue_key), std::to_string(now));
}

}  // namespace quillo::cache
