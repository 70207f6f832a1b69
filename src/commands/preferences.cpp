/*
 * Reads and changes user preferences: the daily goal in the settings store, the widget's time
 * format in shared memory and the region taken from the system's UI language. Goals are checked on
 * writing and again on reading, and a change is announced after it is stored. The region parser
 * works on plain text and tries an explicit override before the parts of the locale name.
 */
#include "commands/preferences.h"

#include <array>
#include <mutex>
#include <utility>

#include "cache/database.h"
#include "cache/settings.h"
#include "commands/unicode_text.h"
#include "platform/core_events.h"
#include "platform/folders.h"

namespace quillo::commands {

namespace {

constexpr std::string_view kGoalKey = "daily-hours-goal";
constexpr std::uint32_t kMinGoal = 1;
constexpr std::uint32_t kMaxGoal = 14;

// Upper-cases one part; letters whose upper case is several ASCII letters
// (the sharp s, the Latin ligatures) expand as full case mapping does.
std::string upper_case(std::string_view text) {
  static constexpr std::array<std::pair<char32_t, std::string_view>, 6> kExpanding = {{
      {U'\u00DF', "SS"},
      {U'\uFB00', "FF"},
      {U'\uFB01', "FI"},
      {U'\uFB02', "FL"},
      {U'\uFB05', "ST"},
      {U'\uFB06', "ST"},
  }};
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t length = 1;
    const char32_t cp = decode_utf8(text, pos, length);
    if (cp >= 'a' && cp <= 'z') {
      out.push_back(static_cast<char>(cp - 'a' + 'A'));
    } else {
      // Other characters are copied with their original bytes, so a non-ASCII letter outside the
      // table stays non-ASCII and cannot pass as a region.
      std::string_view replacement = text.substr(pos, length);
      for (const auto& [from, to] : kExpanding)
        if (cp == from) replacement = to;
      out += replacement;
    }
    pos += length;
  }
  return out;
}

std::optional<std::string> region_from_part(std::string_view part) {
  std::string upper = upper_case(trim_unicode_space(part));
  // The size is in bytes after upper-casing. A single sharp s becomes SS and passes, while a
  // two-byte letter such as é meets the size but fails the A to Z check.
  if (upper.size() != 2) return std::nullopt;
  for (const char c : upper)
    if (c < 'A' || c > 'Z') return std::nullopt;
  return upper;
}

}  // namespace

std::optional<std::uint32_t> get_daily_goal(const platform::App& app) {
  auto stored = cache::get_setting(app.state<cache::Database>(), kGoalKey);
  if (!stored || !*stored) return std::nullopt;
  auto hours = cache::parse_setting_u32(**stored);
  // A stored value outside 1 to 14 reads as no goal, the same as a missing or unreadable one.
  if (!hours || *hours < kMinGoal || *hours > kMaxGoal) return std::nullopt;
  return hours;
}

CommandResult<void> set_daily_goal(const platform::App& app, std::uint32_t hours) {
  if (hours < kMinGoal || hours > kMaxGoal)
    return std::unexpected(std::string("daily goal must be between 1 and 14 hours"));
  auto stored = cache::set_setting(app.state<cache::Database>(), kGoalKey, std::to_string(hours));
  if (!stored) return std::unexpected(cache::to_string(stored.error()));
  (void)app.emit(platform::events::kDailyGoalChanged, hours);
  return {};
}

// Text that matches no name falls back to hh_mm_ss instead of an error.
WidgetFormatKind widget_format_from_text(std::string_view text) {
  if (text == "hh:mm") return WidgetFormatKind::hh_mm;
  if (text == "hm_long") return WidgetFormatKind::hm_long;
  if (text == "h_long") return WidgetFormatKind::h_long;
  return WidgetFormatKind::hh_mm_ss;
}

void set_widget_format(WidgetFormat& format, std::string_view text) {
  const WidgetFormatKind kind = widget_format_from_text(text);
  std::lock_guard lock(format.mutex);
  format.format = kind;
}

// For en_US.UTF-8 the base is en_US and the result US; for zh-Hant-TW the part Hant is too long
// and TW is taken. An override wins: en_US@rg=gbzzzz gives GB.
std::optional<std::string> parse_region(std::string_view name) {
  if (const auto rg = name.find("rg="); rg != std::string_view::npos) {
    // At most two characters, counted as code points.
    std::string_view rest = name.substr(rg + 3);
    std::size_t end = 0;
    for (int taken = 0; taken < 2 && end < rest.size(); ++taken) {
      std::size_t length = 1;
      (void)decode_utf8(rest, end, length);
      end += length;
    }
    // An override that is no region does not end the search; the parts of the name are tried next.
    if (auto region = region_from_part(rest.substr(0, end))) return region;
  }
  std::string_view base = name.substr(0, name.find_first_of("@."));
  bool first = true;
  std::size_t start = 0;
  // The bound includes the size because a name ending in a separator leaves one empty part, which
  // is rejected before the loop stops.
  while (start <= base.size()) {
    const std::size_t sep = base.find_first_of("-_", start);
    const std::string_view part =
        base.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
    // The first part is the language and is skipped, or a bare de would be read as the region DE.
    if (!first)
      if (auto region = region_from_part(part)) return region;
    first = false;
    if (sep == std::string_view::npos) break;
    start = sep + 1;
  }
  return std::nullopt;
}

std::optional<std::string> get_region_code() {
  auto language = platform::preferred_ui_language();
  if (!language) return std::nullopt;
  return parse_region(*language);
}

}  // namespace quillo::commands
