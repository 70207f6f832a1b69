#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/result.h"
#include "commands/states.h"
#include "platform/app.h"

namespace quillo::commands {

// The stored daily goal when it is a whole number of hours in 1..14, else null.
std::optional<std::uint32_t> get_daily_goal(const platform::App& app);
// Stores 1..14 and emits "daily-goal-changed" with the number.
CommandResult<void> set_daily_goal(const platform::App& app, std::uint32_t hours);

// "hh:mm", "hm_long" and "h_long" select their format; every other text hh:mm:ss.
WidgetFormatKind widget_format_from_text(std::string_view text);
void set_widget_format(WidgetFormat& format, std::string_view text);

// The region of a language name: two letters after "rg=", else the first
// two-letter part after the language ("en-US", "zh-Hans-CN", "en_GB.UTF-8").
std::optional<std::string> parse_region(std::string_view language_name);
// The region of the user's preferred interface language.
std::optional<std::string> get_region_code();

}  // namespace quillo::commands
