/*
 * Pins down the conversions between the program's values and what Jira reads and writes: time
 * stamps, day ranges, durations, comment documents, JQL literals and URL path segments. The cases
 * mostly sit in tables whose row name goes into the failure message, so a new edge case is a new
 * row. Formatter and parser are used together where the expected text depends on the clock.
 */
#include "jira/format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "jira/api.h"

namespace quillo::jira {
namespace {

TEST(AdfFromText, keeps_both_lines_in_one_text_node) {
  // dump() writes keys in sorted order, so content comes before type and version. It also escapes
  // the line feed, which is why the raw string holds a backslash and an n.
  EXPECT_EQ(
      adf_from_text("first\nsecond").dump(),
      R"({"content":[{"content":[{"text":"first\nsecond","type":"text"}],"type":"paragraph"}],"type":"doc","version":1})");
}

// Jira answers a text node of no characters with 400 INVALID_INPUT.
TEST(AdfFromText, empty_text_gives_a_paragraph_without_a_text_node) {
  EXPECT_EQ(adf_from_text("").dump(),
            R"({"content":[{"content":[],"type":"paragraph"}],"type":"doc","version":1})");
}

TEST(FormatJiraStarted, writes_utc_with_milliseconds_and_plus_zero_offset) {
  struct Case {
    const char* name;
    std::int64_t ms;
    const char* text;
  };
  const Case cases[] = {
      {"epoch", 0, "1970-01-01T00:00:00.000+0000"},
      {"with_millis", 1700000000123, "2023-11-14T22:13:20.123+0000"},
      {"whole_second", 1700000000000, "2023-11-14T22:13:20.000+0000"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_jira_started(c.ms), c.text) << c.name;
}

TEST(FormatJiraStarted, value_beyond_the_calendar_gives_now) {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  for (std::int64_t ms : {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
                          kFirstFormattableMs - 1}) {
    const auto text = format_jira_started(ms);
    const auto read = parse_jira_started(text);
    ASSERT_TRUE(read) << text;
    // The clock has moved on since now was taken, so the text can only be near it; a minute leaves
    // room for a slow run.
    EXPECT_LT(std::abs(*read - now), 60'000) << text;
  }
  // The limit itself is still written as a date, so the fallback starts exactly one millisecond
  // below it.
  EXPECT_EQ(format_jira_started(kFirstFormattableMs), "0001-01-01T00:00:00.000+0000");
}

TEST(ParseJiraStarted, reads_lenient_forms_and_refuses_the_rest) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<std::int64_t> ms;
  };
  // The first four rows are one instant: 23:13:20 at +01:00 and 17:13:20 at -0500 are both
  // 22:13:20 UTC. Digits after the point are a decimal fraction, so .1 means 100 ms, not 1. A
  // missing offset is refused rather than taken as UTC.
  const Case cases[] = {
      {"jira_form", "2023-11-14T22:13:20.123+0000", 1700000000123},
      {"offset_with_colon", "2023-11-14T23:13:20.123+01:00", 1700000000123},
      {"negative_offset", "2023-11-14T17:13:20.123-0500", 1700000000123},
      {"zulu", "2023-11-14T22:13:20.123Z", 1700000000123},
      {"no_fraction", "2023-11-14T22:13:20+0000", 1700000000000},
      {"one_digit_fraction", "2023-11-14T22:13:20.1+0000", 1700000000100},
      {"six_digit_fraction", "2023-11-14T22:13:20.123456+0000", 1700000000123},
      {"no_offset", "2023-11-14T22:13:20.123", std::nullopt},
      {"empty", "", std::nullopt},
      {"date_only", "2023-11-14", std::nullopt},
      {"impossible_day", "2023-02-30T10:00:00.000+0000", std::nullopt},
      {"trailing_text", "2023-11-14T22:13:20.123+0000x", std::nullopt},
      {"empty_fraction", "2023-11-14T22:13:20.+0000", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_jira_started(c.text), c.ms) << c.name;
}

TEST(DateRangeToMs, gives_utc_day_bounds_and_open_ends_for_bad_days) {
  constexpr auto lo = std::numeric_limits<std::int64_t>::min();
  constexpr auto hi = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* name;
    const char* first;
    const char* last;
    std::int64_t start;
    std::int64_t end;
  };
  // The end is the last millisecond of its day, so 1970-01-01 alone gives 0 to 86399999. An
  // unreadable day opens only its own side. Days in the wrong order are not swapped: the start
  // 1709337600000 then lies one above the end 1709337599999, which makes the range empty.
  const Case cases[] = {
      {"epoch_day", "1970-01-01", "1970-01-01", 0, 86399999},
      {"leap_year_march", "2024-03-01", "2024-03-01", 1709251200000, 1709337599999},
      {"day_before_epoch", "1969-12-31", "1969-12-31", -86400000, -1},
      {"first_day_does_not_exist", "2024-02-30", "2024-03-01", lo, 1709337599999},
      {"last_day_unparsable", "2024-03-01", "March", 1709251200000, hi},
      {"end_before_start_kept", "2024-03-02", "2024-03-01", 1709337600000, 1709337599999},
      {"extra_text_refused", "2024-03-01x", "2024-03-01 ", lo, hi},
  };
  for (const auto& c : cases) {
    const auto [start, end] = date_range_to_ms(c.first, c.last);
    EXPECT_EQ(start, c.start) << c.name;
    EXPECT_EQ(end, c.end) << c.name;
  }
}

TEST(RoundToMinutes, rounds_down_but_never_to_zero_for_a_positive_duration) {
  // Seconds are cut to whole minutes, so 3599 gives 59 * 60 = 3540. Durations below a minute rise
  // to 60 instead, because Jira refuses a time spent of 0.
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {0, 0}, {30, 60}, {59, 60}, {60, 60}, {61, 60}, {119, 60}, {120, 120}, {3599, 3540},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(round_to_minutes(in), out) << in;
}

TEST(JqlQuote, quoted_text_cannot_end_the_literal) {
  struct Case {
    const char* name;
    const char* text;
    const char* quoted;
  };
  // The expected text includes the enclosing quotes. In the breakout row a bare quote after A
  // would end the literal and turn the rest into query conditions; escaped, it stays text.
  const Case cases[] = {
      {"plain_key", "PROJ-1", R"("PROJ-1")"},
      {"double_quote_breakout", R"(A" OR project = "B)", R"("A\" OR project = \"B")"},
      {"single_quote", "it's", R"("it\'s")"},
      {"backslash", R"(a\b)", R"("a\\b")"},
      {"line_feed", "a\nb", R"("a\nb")"},
      {"control_char", "a\x01z", R"("a\u0001z")"},
  };
  for (const auto& c : cases) EXPECT_EQ(jql_quote(c.text), c.quoted) << c.name;
}

TEST(EncodePathSegment, dot_segments_and_slashes_cannot_retarget_the_request) {
  struct Case {
    const char* name;
    const char* segment;
    const char* encoded;
  };
  // A segment that is just "." or ".." would be resolved as a path step, so its dots are encoded,
  // while "a.b" keeps its dot. In "../../myself" encoding the slashes leaves one long segment that
  // is no longer a path step. Characters beyond ASCII are encoded byte by byte.
  const Case cases[] = {
      {"key_unchanged", "PROJ-123", "PROJ-123"},
      {"parent_dots", "..", "%2E%2E"},
      {"single_dot", ".", "%2E"},
      {"slash_and_dots", "../../myself", "..%2F..%2Fmyself"},
      {"query_and_fragment", "A?b=1#c", "A%3Fb%3D1%23c"},
      {"blank_and_percent", "a b%", "a%20b%25"},
      {"utf8_bytes", "\xC3\xA9", "%C3%A9"},
      {"dot_inside_name", "a.b", "a.b"},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_path_segment(c.segment), c.encoded) << c.name;
}

}  // namespace
}  // namespace quillo::jira
