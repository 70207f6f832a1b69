/*
 * Converts between plain values and the forms Jira exchanges: comment texts and document JSON,
 * epoch milliseconds and start times, calendar days and millisecond ranges, and text and JQL
 * literals. The functions share no state. The time parsers move one position through the text with
 * small helpers that report a mismatch, so the first failure ends the parse. Unreadable input
 * comes back as an empty optional, or as an open end in a day range.
 */
#include "jira/format.h"

#include <date/date.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

namespace quillo::jira {

nlohmann::json adf_from_text(std::string text) {
  // Jira refuses a text node without a character (400 INVALID_INPUT): an empty
  // comment is a paragraph with nothing in it, which also clears a comment.
  nlohmann::json content = nlohmann::json::array();
  if (!text.empty()) content.push_back({{"type", "text"}, {"text", std::move(text)}});
  nlohmann::json paragraph = {{"type", "paragraph"}, {"content", std::move(content)}};
  // The explicit array call keeps "content" a list although it holds a single paragraph.
  return nlohmann::json{
      {"type", "doc"}, {"version", 1U}, {"content", nlohmann::json::array({std::move(paragraph)})}};
}

// Looks at the nodes directly inside each top-level block and skips any element of another shape
// instead of failing. Paragraphs "a" and "b" give "ab"; text nested deeper, as in a list, is left
// out.
std::optional<std::string> adf_to_text(const std::optional<nlohmann::json>& document) {
  if (!document || !document->is_object()) return std::nullopt;
  auto content = document->find("content");
  if (content == document->end() || !content->is_array()) return std::nullopt;
  std::string text;
  // Tells a text node holding "" from no text node at all: the first gives an empty string, the
  // second none. A document made from an empty text therefore reads back as none.
  bool any = false;
  for (const auto& block : *content) {
    if (!block.is_object()) continue;
    auto inner = block.find("content");
    if (inner == block.end() || !inner->is_array()) continue;
    for (const auto& node : *inner) {
      if (!node.is_object()) continue;
      auto piece = node.find("text");
      if (piece == node.end() || !piece->is_string()) continue;
      text += piece->get<std::string>();
      any = true;
    }
  }
  if (!any) return std::nullopt;
  return text;
}

namespace {

std::int64_t system_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Narrower than what format_jira_started can write, which also covers dates from year 1 up to
// 1970.
bool is_writable_start(std::int64_t ms) { return ms >= 0 && ms <= kLastWritableMs; }

std::string format_jira_started(std::int64_t ms) {
  // Far before 1970 the day arithmetic overflows and prints garbage such as
  // "1535-09-26T2547115198447:12:55.808": such a value gives now as well.
  if (ms > kLastWritableMs || ms < kFirstFormattableMs) ms = system_now_ms();
  const date::sys_time<std::chrono::milliseconds> tp{std::chrono::milliseconds{ms}};
  // Rounds down, not toward zero: -1 ms belongs to 1969-12-31 at 23:59:59.999. Truncation would
  // give 1970-01-01 with a negative time of day.
  const auto day = date::floor<date::days>(tp);
  const date::year_month_day ymd{day};
  const date::hh_mm_ss<std::chrono::milliseconds> tod{tp - day};
  // Written digit by digit: a month's answer formats thousands of these, and a
  // format call per value showed in its profile. Every field has a fixed width
  // (years 1 to 9999, as the bounds above keep them).
  std::string out = "0000-00-00T00:00:00.000+0000";
  // `end` is the index of the field's last digit, and the digits are filled from right to left
  // with leading zeros. The value must not be negative.
  auto put = [&out](std::size_t end, long long value, int width) {
    for (int i = 0; i < width; ++i, value /= 10)
      out[end - static_cast<std::size_t>(i)] = char('0' + value % 10);
  };
  put(3, static_cast<int>(ymd.year()), 4);
  put(6, static_cast<unsigned>(ymd.month()), 2);
  put(9, static_cast<unsigned>(ymd.day()), 2);
  put(12, tod.hours().count(), 2);
  put(15, tod.minutes().count(), 2);
  put(18, tod.seconds().count(), 2);
  put(22, tod.subseconds().count(), 3);
  return out;
}

namespace {

// Reads exactly `count` digits, with no sign or blank allowed. `pos` and `out` change only on
// success. The callers ask for at most four digits, so the int cannot overflow.
bool read_digits(std::string_view text, std::size_t& pos, std::size_t count, int& out) {
  if (pos + count > text.size()) return false;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += count;
  out = value;
  return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// Accepts exactly "YYYY-MM-DD" with nothing after it.
std::optional<date::sys_days> parse_day(std::string_view text) {
  std::size_t pos = 0;
  int y = 0, m = 0, d = 0;
  if (!read_digits(text, pos, 4, y) || !expect(text, pos, '-') || !read_digits(text, pos, 2, m) ||
      !expect(text, pos, '-') || !read_digits(text, pos, 2, d) || pos != text.size())
    return std::nullopt;
  const date::year_month_day ymd{date::year{y}, date::month{static_cast<unsigned>(m)},
                                 date::day{static_cast<unsigned>(d)}};
  // Four and two digits may still name no real day: 2023-02-29 is refused here.
  if (!ymd.ok()) return std::nullopt;
  return date::sys_days{ymd};
}

}  // namespace

std::optional<std::int64_t> parse_jira_started(std::string_view text) {
  std::size_t pos = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!read_digits(text, pos, 4, y) || !expect(text, pos, '-') || !read_digits(text, pos, 2, mo) ||
      !expect(text, pos, '-') || !read_digits(text, pos, 2, d) || !expect(text, pos, 'T') ||
      !read_digits(text, pos, 2, h) || !expect(text, pos, ':') || !read_digits(text, pos, 2, mi) ||
      !expect(text, pos, ':') || !read_digits(text, pos, 2, s))
    return std::nullopt;
  const date::year_month_day ymd{date::year{y}, date::month{static_cast<unsigned>(mo)},
                                 date::day{static_cast<unsigned>(d)}};
  // Second 60 is let through for leap seconds and rolls over in the sum below: 23:59:60 becomes
  // the next day's midnight.
  if (!ymd.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
  std::int64_t millis = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    std::size_t digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Digits after the third are dropped, not rounded, but still counted: ".123456" gives 123.
      if (digits < 3) millis = millis * 10 + (text[pos] - '0');
      ++digits;
      ++pos;
    }
    if (digits == 0) return std::nullopt;
    // Scales short fractions up to milliseconds: ".5" was read as 5 and becomes 500.
    for (std::size_t i = digits; i < 3; ++i) millis *= 10;
  }
  std::int64_t offset_minutes = 0;
  // A time without a zone is refused, since its instant would be unknown.
  if (pos >= text.size()) return std::nullopt;
  if (text[pos] == 'Z') {
    ++pos;
  } else if (text[pos] == '+' || text[pos] == '-') {
    const bool negative = text[pos] == '-';
    ++pos;
    int oh = 0, om = 0;
    if (!read_digits(text, pos, 2, oh)) return std::nullopt;
    if (pos < text.size() && text[pos] == ':') ++pos;
    if (!read_digits(text, pos, 2, om) || oh > 23 || om > 59) return std::nullopt;
    // The sign covers hours and minutes alike: "-0330" gives -210.
    offset_minutes = (negative ? -1 : 1) * (oh * 60 + om);
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  const std::int64_t days = date::sys_days{ymd}.time_since_epoch().count();
  // The written time is ahead of UTC by the offset, so it is subtracted: 1970-01-01T02:00:00+0200
  // gives 0.
  const std::int64_t seconds = days * 86400 + h * 3600 + mi * 60 + s - offset_minutes * 60;
  return seconds * 1000 + millis;
}

// Both ends are inclusive and parsed independently: "1970-01-02" for both gives 86400000 to
// 172799999. The order of the two days is not checked.
std::pair<std::int64_t, std::int64_t> date_range_to_ms(std::string_view first_day,
                                                       std::string_view last_day) {
  std::int64_t start = std::numeric_limits<std::int64_t>::min();
  std::int64_t end = std::numeric_limits<std::int64_t>::max();
  if (auto day = parse_day(first_day)) start = std::int64_t{day->time_since_epoch().count()} * 86400000;
  if (auto day = parse_day(last_day))
    end = std::int64_t{day->time_since_epoch().count()} * 86400000 + 86399999;
  return {start, end};
}

std::string jql_quote(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    // Unsigned, so that bytes of a UTF-8 sequence are not taken for control characters where char
    // is signed.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{:04x}", c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace quillo::jira
