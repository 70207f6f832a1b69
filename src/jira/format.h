#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillo::jira {

// The comment as an Atlassian document: one paragraph holding one text node
// with the whole text, line breaks included; an empty text gives an empty paragraph.
nlohmann::json adf_from_text(std::string text);

// The texts of the first two levels of a comment document, joined without a
// separator; none when there is no text at all.
std::optional<std::string> adf_to_text(const std::optional<nlohmann::json>& document);

// Year 9999's last millisecond: beyond it the four-digit form no longer holds.
inline constexpr std::int64_t kLastWritableMs = 253402300799999;
// Year 0001's first millisecond.
inline constexpr std::int64_t kFirstFormattableMs = -62135596800000;

// True for a start a worklog can have: 1970-01-01T00:00:00.000Z to the end of 9999.
bool is_writable_start(std::int64_t ms);

// "%Y-%m-%dT%H:%M:%S.mmm+0000" in UTC. A value beyond the calendar (after 9999
// or before year 1) gives the current time.
std::string format_jira_started(std::int64_t ms);

// Reads a Jira start time leniently: "YYYY-MM-DDTHH:MM:SS", an optional fraction
// of any length, then "+hhmm", "+hh:mm", "-hhmm", "-hh:mm" or "Z". Epoch ms, or
// none when the text cannot be read (callers skip such an entry, never store 1970).
std::optional<std::int64_t> parse_jira_started(std::string_view text);

// The first day's midnight and the last day's last millisecond (UTC). A day
// that does not parse leaves that end open (INT64_MIN / INT64_MAX).
std::pair<std::int64_t, std::int64_t> date_range_to_ms(std::string_view first_day, std::string_view last_day);

// JQL string literal: the text between double quotes with `"`, `'` and `\`
// backslash-escaped and control characters written as \n, \t, \r or \uXXXX, so
// outside text (issue keys, account ids) can never change the query.
std::string jql_quote(std::string_view text);

}  // namespace quillo::jira
