/*
 * Table-driven checks of the tray's pure decisions: the title text, the menu entries, where the
 * popover goes and whether it may open again. Times, monitors and icon rectangles are passed in as
 * plain values, so no case depends on a real clock or screen. Each loop attaches the case name to
 * its checks, so a failure tells which row broke.
 */
#include "tray/tray_logic.h"

#include <gtest/gtest.h>

namespace quillo::tray {
namespace {

using platform::IconRect;
using platform::Monitor;
using platform::PhysicalPosition;

constexpr std::int64_t kNow = 1'700'000'000'000;

TEST(TrayTitle, formats_each_way_and_edge) {
  struct Case {
    const char* name;
    std::optional<TimerView> timer;
    commands::WidgetFormatKind format;
    std::string expected;
  };
  // 3725 seconds are 1 h, 2 min and 5 s, so each field has a different value and a swapped or
  // missing one shows up in the text.
  const std::int64_t ago_3725 = kNow - 3725 * 1000;
  const Case cases[] = {
      {"no timer", std::nullopt, commands::WidgetFormatKind::hh_mm_ss, "  --:--"},
      {"hh:mm:ss", TimerView{"PROJ-7", ago_3725}, commands::WidgetFormatKind::hh_mm_ss,
       "  PROJ-7 \u00b7 01:02:05"},
      {"hh:mm", TimerView{"PROJ-7", ago_3725}, commands::WidgetFormatKind::hh_mm, "  PROJ-7 \u00b7 01:02"},
      {"hm long", TimerView{"PROJ-7", ago_3725}, commands::WidgetFormatKind::hm_long,
       "  PROJ-7 \u00b7 1h 02m 05s"},
      {"h long", TimerView{"PROJ-7", ago_3725}, commands::WidgetFormatKind::h_long, "  PROJ-7 \u00b7 1h 02m"},
      {"no issue, 59 s", TimerView{std::nullopt, kNow - 59'000}, commands::WidgetFormatKind::hh_mm,
       "  Tracking \u00b7 00:00"},
      {"100 hours", TimerView{"A-1", kNow - 360'000'000}, commands::WidgetFormatKind::hh_mm_ss,
       "  A-1 \u00b7 100:00:00"},
      {"start in the future", TimerView{"A-1", kNow + 90'000}, commands::WidgetFormatKind::hh_mm_ss,
       "  A-1 \u00b7 00:00:00"},
      {"part second truncated", TimerView{"A-1", kNow - 1999}, commands::WidgetFormatKind::hh_mm_ss,
       "  A-1 \u00b7 00:00:01"},
  };
  // Elapsed time is cut down, not rounded: 1999 ms reads as 1 s, and 59 s reads as 00:00 when only
  // minutes are shown. Hours do not wrap at 24, so 360,000,000 ms gives 100:00:00, and a start in
  // the future counts as zero.
  for (const auto& c : cases) EXPECT_EQ(format_title(c.timer, kNow, c.format), c.expected) << c.name;
}

TEST(TrayMenu, follows_the_timer) {
  struct Case {
    const char* name;
    bool running;
    std::optional<std::string> key;
    std::optional<std::string> summary;
    std::string line;
  };
  const Case cases[] = {
      {"no timer", false, std::nullopt, std::nullopt, "No timer running"},
      {"cached summary", true, "PROJ-7", "Fix login", "PROJ-7 \u00b7 Fix login"},
      {"not cached", true, "PROJ-7", std::nullopt, "PROJ-7"},
      {"empty summary", true, "PROJ-7", "", "PROJ-7"},
      {"no issue", true, std::nullopt, std::nullopt, "Tracking (no ticket)"},
  };
  // The seven entries and their order are the same with or without a timer; only the first line's
  // text and whether stop is enabled change. An empty summary is treated like a missing one, so no
  // separator dot trails the key.
  for (const auto& c : cases) {
    auto menu = tray_menu(c.running, c.key, c.summary);
    ASSERT_EQ(menu.entries.size(), 7U) << c.name;
    EXPECT_EQ(menu.entries[0].id, "ticket") << c.name;
    EXPECT_EQ(menu.entries[0].text, c.line) << c.name;
    EXPECT_FALSE(menu.entries[0].enabled) << c.name;
    EXPECT_EQ(menu.entries[1].id, "stop") << c.name;
    EXPECT_EQ(menu.entries[1].enabled, c.running) << c.name;
    EXPECT_EQ(menu.entries[2].kind, platform::MenuEntry::Kind::separator) << c.name;
    EXPECT_EQ(menu.entries[3].id, "open") << c.name;
    EXPECT_EQ(menu.entries[4].id, "settings") << c.name;
    EXPECT_EQ(menu.entries[4].text, "Settings...") << c.name;
    EXPECT_EQ(menu.entries[5].kind, platform::MenuEntry::Kind::separator) << c.name;
    EXPECT_EQ(menu.entries[6].id, "quit") << c.name;
    for (const auto& e : menu.entries) EXPECT_FALSE(e.accelerator) << c.name;
  }
}

// Position and size are each filled in twice, so the monitor's two rectangles coincide and no case
// here can tell them apart.
Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, double scale) {
  return Monitor{std::nullopt, {w, h}, {x, y}, {x, y}, {w, h}, scale};
}

TEST(PopoverPlacement, places_on_the_right_monitor) {
  struct Case {
    const char* name;
    PlacementScreens screens;
    std::optional<IconRect> icon;
    std::optional<PhysicalPosition> expected;
  };
  const Monitor full_hd = monitor(0, 0, 1920, 1080, 1.0);
  const Monitor full_hd_15 = monitor(0, 0, 1920, 1080, 1.5);
  // Its x range runs from -2560 up to 0, so negative coordinates are valid positions and not a
  // sign of being off screen.
  const Monitor left = monitor(-2560, 0, 2560, 1440, 2.0);
  const Monitor tiny = monitor(100, 50, 300, 400, 1.0);
  // The expected values fit a popover of 400 by 560 units times the scale. At scale 1.5 that is
  // 600 by 840: centred under the icon's middle at 1812 it would start at 1512, but the right and
  // bottom edges limit it to 1920 - 600 = 1320 and 1080 - 840 = 240. The logical rectangle doubles
  // to x -2000, width 20, so its middle is -1990 and the popover starts at -1990 - 400 = -2390. On
  // the tiny monitor, where it cannot fit, the top left corner wins.
  const Case cases[] = {
      {"scale 1.5 with a physical icon rectangle",
       {{full_hd_15}, full_hd_15, full_hd_15},
       IconRect{false, 1800, 1040, 24, 40},
       PhysicalPosition{1320, 240}},
      {"no rectangle at scale 1", {{full_hd}, full_hd, full_hd}, std::nullopt, PhysicalPosition{1512, 32}},
      {"icon on a monitor left of the primary",
       {{full_hd, left}, full_hd, full_hd},
       IconRect{false, -200, 10, 20, 20},
       PhysicalPosition{-800, 42}},
      {"logical rectangle scaled",
       {{full_hd, left}, full_hd, full_hd},
       IconRect{true, -1000, 5, 10, 10},
       PhysicalPosition{-2390, 42}},
      {"monitor smaller than the popover", {{tiny}, tiny, tiny}, std::nullopt, PhysicalPosition{100, 50}},
      {"scale 2 without rectangle", {{left}, left, full_hd}, std::nullopt, PhysicalPosition{-816, 64}},
      {"centre on no monitor: current monitor, clamped",
       {{full_hd}, full_hd, std::nullopt},
       IconRect{false, 5000, 5000, 10, 10},
       PhysicalPosition{1520, 520}},
      {"primary when no current", {{}, std::nullopt, full_hd}, std::nullopt, PhysicalPosition{1512, 32}},
      {"no monitor at all", {{}, std::nullopt, std::nullopt}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(popover_position(c.screens, c.icon), c.expected) << c.name;
}

TEST(PopoverReopenGuard, drops_a_show_right_after_a_focus_loss_hide) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> hidden_at;
    std::int64_t show_at;
    bool shows;
  };
  // The guard drops shows for 300 ms after the hide: 1299 - 1000 = 299 is still inside, 300 is
  // not. A show time before the hide must pass, or a clock set back would keep the popover shut.
  const Case cases[] = {
      {"never hidden by focus loss", std::nullopt, 1000, true},
      {"click that caused the hide", 1000, 1120, false},
      {"just inside the window", 1000, 1299, false},
      {"after the window", 1000, 1300, true},
      {"clock went back", 1000, 900, true},
  };
  for (const auto& c : cases) {
    // A new guard for each case, since a recorded hide would otherwise carry over into the next
    // one.
    PopoverReopenGuard guard;
    if (c.hidden_at) guard.hidden_by_focus_loss(*c.hidden_at);
    EXPECT_EQ(guard.may_show(c.show_at), c.shows) << c.name;
  }
}

}  // namespace
}  // namespace quillo::tray
