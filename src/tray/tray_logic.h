#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/widget_format.h"
#include "platform/menu.h"
#include "platform/tray.h"
#include "platform/window.h"

namespace quillo::tray {

// What the tray shows of the running timer.
struct TimerView {
  std::optional<std::string> issue_key;
  std::int64_t started_at_ms = 0;
};

// Whole seconds from `started_at_ms` to `now_ms`, 0 when not positive.
std::int64_t elapsed_seconds(std::int64_t started_at_ms, std::int64_t now_ms);

// The time text of `seconds` in `format` ("01:02:05", "01:02", "1h 02m 05s", "1h 02m").
std::string format_duration(std::int64_t seconds, commands::WidgetFormatKind format);

// The tray title: "  --:--" without a timer, else "  KEY · TIME" or "  Tracking · TIME".
std::string format_title(const std::optional<TimerView>& timer, std::int64_t now_ms,
                         commands::WidgetFormatKind format);

// The first line of the tray menu: "No timer running", "KEY · SUMMARY", "KEY" or
// "Tracking (no ticket)".
std::string ticket_line(bool running, const std::optional<std::string>& issue_key,
                        const std::optional<std::string>& summary);

// The tray menu: ticket line (disabled), stop (enabled while a timer runs), open, settings, quit.
platform::Menu tray_menu(bool running, const std::optional<std::string>& issue_key,
                         const std::optional<std::string>& summary);

inline constexpr double kPopoverWidth = 400;
inline constexpr double kPopoverHeight = 560;

// The monitors a popover placement may use.
struct PlacementScreens {
  std::vector<platform::Monitor> available;
  std::optional<platform::Monitor> current;
  std::optional<platform::Monitor> primary;
};

// The popover's outer top-left corner in physical pixels: centred below the icon
// rectangle on the monitor holding its centre, else at the top-right of the
// popover's current (or the primary) monitor; kept inside the monitor. Null
// without any monitor.
std::optional<platform::PhysicalPosition> popover_position(const PlacementScreens& screens,
                                                           const std::optional<platform::IconRect>& icon);

// A click on the tray that first took the focus from the popover (and so hid it)
// must not show it again at once: shows within `window_ms` of a focus-loss hide
// are dropped.
class PopoverReopenGuard {
 public:
  explicit PopoverReopenGuard(std::int64_t window_ms = 300) : window_ms_(window_ms) {}
  void hidden_by_focus_loss(std::int64_t now_ms) { hidden_at_ms_ = now_ms; }
  bool may_show(std::int64_t now_ms) const {
    return !hidden_at_ms_ || now_ms - *hidden_at_ms_ < 0 || now_ms - *hidden_at_ms_ >= window_ms_;
  }

 private:
  std::int64_t window_ms_;
  std::optional<std::int64_t> hidden_at_ms_;
};

}  // namespace quillo::tray
