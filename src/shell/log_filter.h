#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// Which log lines are written: the filter of the QUILLO_LOG variable.
namespace quillo::shell {

enum class LogLevel { trace = 0, debug = 1, info = 2, warn = 3, error = 4, off = 5 };

// The log filter: a comma-separated list of directives, each a level name
// ("trace", "debug", "info", "warn", "error", "off") or "{logger}={level}".
struct LogFilter {
  LogLevel default_level = LogLevel::warn;
  std::map<std::string, LogLevel, std::less<>> per_logger;

  bool enabled(std::string_view logger, LogLevel level) const;
  // The most verbose level any directive lets through.
  LogLevel most_verbose() const;
};

// The filter of this text, or none when it does not parse.
std::optional<LogFilter> parse_log_filter(std::string_view text);

// The environment variable of the log filter.
inline constexpr std::string_view kLogFilterVar = "QUILLO_LOG";

}  // namespace quillo::shell
