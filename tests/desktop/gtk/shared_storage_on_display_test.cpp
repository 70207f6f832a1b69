// The two windows' pages in the whole program share one web context and its storage:
// a palette and mode chosen in the main window's page re-theme the popover's page,
// which follows the browser's storage event, as Settings' appearance writer relies on; the
// popover's page starts loading once the main page has painted, or at the latest ten seconds
// after the program made its windows.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "program_world.h"

namespace quillo::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// What the popover's page is themed with now.
constexpr const char* kTheme = R"JS(
const root = document.documentElement;
return {
  primary: getComputedStyle(root).getPropertyValue("--joy-palette-primary-500").trim(),
  scheme: root.getAttribute("data-joy-color-scheme"),
  palette: localStorage.getItem("color-palette"),
};
)JS";

// The appearance writer's steps in the main page: the stored keys, the window's own
// storage event and the program's icon.
constexpr const char* kChooseNordicDark = R"JS(
localStorage.setItem("color-palette", "nordic");
localStorage.setItem("joy-mode", "dark");
window.dispatchEvent(new StorageEvent("storage", { key: "color-palette", newValue: "nordic" }));
window.dispatchEvent(new StorageEvent("storage", { key: "joy-mode", newValue: "dark" }));
await window.__QUILLO_BRIDGE__.invoke("set_app_icon", { palette: "nordic", dark: true, mode: "dark" });
return true;
)JS";

// How long after the windows are made the program loads the other pages whether or not the
// main page has painted by then.
constexpr double kOtherPagesAtLatestMs = 10'000;

// Runs the program with a fake Jira until `scenario` ends, once both pages have painted;
// answers the program's exit code. `started_ms`, when given, is set to the wall-clock time
// (ms since 1970, as the pages' clocks count) just before the program starts.
int with_both_pages_painted(const std::function<void(Driver&)>& scenario, double* started_ms = nullptr) {
  fakes::FakeJira jira;
  jira.start();
  ProgramHome home(jira);
  if (started_ms)
    *started_ms =
        std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
            .count();
  return run_program([&](Driver& d) {
    EndsProgramAtScopeExit ender{d.app()};
    ASSERT_TRUE(d.page_painted("main"));
    ASSERT_TRUE(d.page_painted("tray-popover"));
    scenario(d);
  });
}

TEST(SharedStorageOnADisplay, a_palette_chosen_in_the_main_page_re_themes_the_popovers_page) {
  if (!display_ready()) GTEST_SKIP() << "no display (run under xvfb-run)";
  const int code = with_both_pages_painted([&](Driver& d) {
    auto before = d.eval("tray-popover", kTheme);
    ASSERT_TRUE(before) << before.error();
    ASSERT_NE((*before)["primary"], "") << before->dump();
    auto chosen = d.eval("main", kChooseNordicDark);
    ASSERT_TRUE(chosen && *chosen == true) << (chosen ? chosen->dump() : chosen.error());
    json after;
    EXPECT_TRUE(wait_until(
        [&] {
          auto now = d.eval("tray-popover", kTheme);
          if (now) after = *now;
          return now && (*now)["primary"] != (*before)["primary"] && (*now)["scheme"] == "dark";
        },
        10s))
        << "before " << before->dump() << ", after " << after.dump();
    EXPECT_EQ(after["palette"], "nordic");
  });
  EXPECT_EQ(code, 0);
}

// The two pages share one web process: the popover's page starts loading once the main page
// has painted its first content, so that its scripts do not hold up that paint; a main page
// that takes longer than ten seconds to paint (a busy machine) holds it back no longer.
TEST(SharedStorageOnADisplay,
     the_popovers_page_starts_once_the_main_page_has_painted_or_at_the_latest_ten_seconds_in) {
  if (!display_ready()) GTEST_SKIP() << "no display (run under xvfb-run)";
  double program_started = 0;
  const int code = with_both_pages_painted(
      [&](Driver& d) {
        auto painted = d.eval("main", R"JS(
const entry = performance.getEntriesByName("first-contentful-paint")[0];
return entry ? performance.timeOrigin + entry.startTime : null;
)JS");
        auto started = d.eval("tray-popover", "return performance.timeOrigin;");
        ASSERT_TRUE(painted && painted->is_number()) << (painted ? painted->dump() : painted.error());
        ASSERT_TRUE(started && started->is_number()) << (started ? started->dump() : started.error());
        const double paint = painted->get<double>();
        const double start = started->get<double>();
        // The windows are made after the program starts: the latest moment is no earlier than
        // ten seconds after `program_started`.
        EXPECT_TRUE(start >= paint || start >= program_started + kOtherPagesAtLatestMs)
            << "the popover's page started " << paint - start << " ms before the main page painted, "
            << start - program_started << " ms after the program started";
      },
      &program_started);
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace quillo::testing
