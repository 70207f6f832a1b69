/*
 * Turns filter text into a default threshold and per-logger ones, then tests a line's level
 * against them; one bad directive rejects the whole text.
 */
#include "shell/log_filter.h"

#include <algorithm>

#include "platform/text.h"

namespace quillo::shell {

namespace {

std::optional<LogLevel> parse_level(std::string_view name) {
  const std::string lower = platform::ascii_lower(name);
  if (lower == "trace") return LogLevel::trace;
  if (lower == "debug") return LogLevel::debug;
  if (lower == "info") return LogLevel::info;
  if (lower == "warn" || lower == "warning") return LogLevel::warn;
  if (lower == "error") return LogLevel::error;
  if (lower == "off") return LogLevel::off;
  return std::nullopt;
}

}  // namespace

// A logger's own entry replaces the default, whether looser or stricter, and names match exactly:
// under "warn,net=debug", "net" passes debug but "net.http" needs warn.
bool LogFilter::enabled(std::string_view logger, LogLevel level) const {
  // As the highest value, off would otherwise pass every threshold below it.
  if (level == LogLevel::off) return false;
  auto it = per_logger.find(logger);
  LogLevel threshold = it == per_logger.end() ? default_level : it->second;
  return threshold != LogLevel::off && level >= threshold;
}

LogLevel LogFilter::most_verbose() const {
  LogLevel result = default_level;
  // Lower values are more verbose, so the minimum of "warn,net=trace" is trace.
  for (const auto& [name, level] : per_logger) result = std::min(result, level);
  return result;
}

std::optional<LogFilter> parse_log_filter(std::string_view text) {
  LogFilter filter;
  bool any = false;
  bool default_seen = false;
  std::size_t start = 0;
  // At start == size the last piece is empty and skipped; size + 1 ends the loop.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    std::string_view directive = platform::trim_ascii_space(
        text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
    start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
    if (directive.empty()) continue;
    auto eq = directive.find('=');
    if (eq == std::string_view::npos) {
      auto level = parse_level(directive);
      if (!level) return std::nullopt;
      filter.default_level = *level;
      default_seen = true;
    } else {
      std::string_view name = platform::trim_ascii_space(directive.substr(0, eq));
      auto level = parse_level(platform::trim_ascii_space(directive.substr(eq + 1)));
      if (name.empty() || !level) return std::nullopt;
      // A repeated name keeps its last level: "net=info,net=error" leaves error.
      filter.per_logger[std::string(name)] = *level;
    }
    any = true;
  }
  // Empty text or bare commas yield no filter, not the default one.
  if (!any) return std::nullopt;
  // Named directives alone leave every other logger off, as an explicit list asks.
  if (!default_seen) filter.default_level = LogLevel::off;
  return filter;
}

}  // namespace quillo::shell
