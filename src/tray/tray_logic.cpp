/*
 * Works out the tray's texts, menu and popover position from arguments alone, reading neither the
 * clock nor app state. The title passes the start and the current time through elapsed_seconds and
 * then format_duration, and shares its separator with the menu's first line. Placement picks a
 * monitor, computes the corner in physical pixels with 64-bit sums and clamps it into that monitor
 * last.
 */
#include "tray/tray_logic.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace quillo::tray {

namespace {

constexpr std::string_view kDot = " \u00b7 ";

// Truncates toward zero, saturating at the 32-bit limits; not-a-number gives 0.
std::int32_t to_physical(double value) {
  if (std::isnan(value)) return 0;
  // Casting a double outside the target range is undefined behaviour, so both limits are tested
  // before the cast.
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(std::trunc(value));
}

// The right and bottom edges are excluded: with two 1920-pixel-wide monitors side by side, x =
// 1920 belongs to the second alone.
bool contains(const platform::Monitor& m, double x, double y) {
  return m.position.x <= x && x < m.position.x + static_cast<double>(m.size.width) && m.position.y <= y &&
         y < m.position.y + static_cast<double>(m.size.height);
}

std::int32_t clamp_into(std::int64_t value, std::int64_t start, std::int64_t length, std::int64_t extent) {
  if (value < start) return static_cast<std::int32_t>(start);
  // The far limit is never below start: with start 0 and length 1920, an extent of 400 turns 1800
  // into 1520, while an extent of 2000 gives 0 and overhangs the far edge.
  return static_cast<std::int32_t>(std::min(value, std::max(start, start + length - extent)));
}

}  // namespace

std::int64_t elapsed_seconds(std::int64_t started_at_ms, std::int64_t now_ms) {
  std::int64_t seconds = (now_ms - started_at_ms) / 1000;
  return seconds > 0 ? seconds : 0;
}

// Hours do not wrap at a day: 90061 seconds give "25:01:01". The formats without seconds drop them
// instead of rounding, so 3599 is "00:59" in hh_mm.
std::string format_duration(std::int64_t seconds, commands::WidgetFormatKind format) {
  std::int64_t h = seconds / 3600;
  std::int64_t m = seconds % 3600 / 60;
  std::int64_t s = seconds % 60;
  switch (format) {
    case commands::WidgetFormatKind::hh_mm:
      return fmt::format("{:02}:{:02}", h, m);
    case commands::WidgetFormatKind::hm_long:
      return fmt::format("{}h {:02}m {:02}s", h, m, s);
    case commands::WidgetFormatKind::h_long:
      return fmt::format("{}h {:02}m", h, m);
    case commands::WidgetFormatKind::hh_mm_ss:
      break;
  }
  return fmt::format("{:02}:{:02}:{:02}", h, m, s);
}

std::string format_title(const std::optional<TimerView>& timer, std::int64_t now_ms,
                         commands::WidgetFormatKind format) {
  if (!timer) return "  --:--";
  std::string time = format_duration(elapsed_seconds(timer->started_at_ms, now_ms), format);
  return fmt::format("  {}{}{}", timer->issue_key ? *timer->issue_key : std::string("Tracking"), kDot, time);
}

std::string ticket_line(bool running, const std::optional<std::string>& issue_key,
                        const std::optional<std::string>& summary) {
  if (!running) return "No timer running";
  if (!issue_key) return "Tracking (no ticket)";
  if (!summary || summary->empty()) return *issue_key;
  return fmt::format("{}{}{}", *issue_key, kDot, *summary);
}

// The ids must match the strings that on_tray_menu_event compares; "ticket" has no branch there.
platform::Menu tray_menu(bool running, const std::optional<std::string>& issue_key,
                         const std::optional<std::string>& summary) {
  using platform::MenuEntry;
  platform::Menu menu;
  MenuEntry ticket = MenuEntry::item("ticket", ticket_line(running, issue_key, summary));
  ticket.enabled = false;
  MenuEntry stop = MenuEntry::item("stop", "Stop timer");
  stop.enabled = running;
  menu.entries = {std::move(ticket),
                  std::move(stop),
                  MenuEntry::separator(),
                  MenuEntry::item("open", "Open app"),
                  MenuEntry::item("settings", "Settings..."),
                  MenuEntry::separator(),
                  MenuEntry::item("quit", "Quit")};
  return menu;
}

std::optional<platform::PhysicalPosition> popover_position(const PlacementScreens& screens,
                                                           const std::optional<platform::IconRect>& icon) {
  std::optional<platform::Monitor> monitor;
  if (icon) {
    double cx = icon->x + icon->width / 2;
    double cy = icon->y + icon->height / 2;
    for (const auto& m : screens.available) {
      if (contains(m, cx, cy)) {
        monitor = m;
        break;
      }
    }
  }
  if (!monitor) monitor = screens.current ? screens.current : screens.primary;
  if (!monitor) return std::nullopt;

  const double s = monitor->scale_factor;
  const std::int64_t w = to_physical(kPopoverWidth * s);
  const std::int64_t h = to_physical(kPopoverHeight * s);
  const std::int64_t mx = monitor->position.x;
  const std::int64_t my = monitor->position.y;
  const std::int64_t mw = monitor->size.width;
  const std::int64_t mh = monitor->size.height;
  std::int64_t x0 = 0;
  std::int64_t y0 = 0;
  if (!icon) {
    // At scale 1.5 on a 1920-pixel-wide monitor at 0, w is 600 and the margin 12, so x0 is 1308.
    x0 = mx + mw - w - to_physical(8 * s);
    y0 = my + to_physical(32 * s);
  } else {
    // A logical rectangle is scaled to physical pixels, a physical one is taken as it is. At scale
    // 2 a physical icon at x 1000, 40 wide, has its middle at 1020, and half of w = 800 puts x0 at
    // 620.
    const double unit = icon->logical ? s : 1.0;
    x0 = static_cast<std::int64_t>(to_physical((icon->x + icon->width * 0.5) * unit)) - w / 2;
    y0 = static_cast<std::int64_t>(to_physical((icon->y + icon->height) * unit)) + to_physical(6 * s);
  }
  return platform::PhysicalPosition{clamp_into(x0, mx, mw, w), clamp_into(y0, my, mh, h)};
}

}  // namespace quillo::tray
