// The tray popover in the whole program on a (virtual) display: opened from the
// tray menu over D-Bus, driven through its page, hidden by Escape and by focus
// loss. The popover needs no sign-in; a stop answered with a draft would need the
// account backend, so the scenario times an issue, whose stop becomes a worklog
// in the fake Jira.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "notifier_watcher.h"
#include "pictures.h"
#include "program_world.h"

namespace quillo::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kIssueId = "10007";

// The issue in the core's cache and one worklog on it, so it is a recent issue.
constexpr const char* kMakeRecent = R"JS(
const b = window.__QUILLO_BRIDGE__;
await b.invoke("upsert_issues_batch", { issues: [
  { issueKey: "PROJ-7", issueId: "10007", summary: "Write the report", statusCategory: "indeterminate" },
] });
await b.invoke("create_worklog", { issueId: "10007", startedAtMs: Date.now() - 3600000, durationSec: 600, comment: null });
return (await b.invoke("get_recent_issues", { limit: 5 })).map((i) => i.issueKey);
)JS";

// Waits for a row of the popover's "Recent" section and presses it.
constexpr const char* kPressRecent = R"JS(
for (let i = 0; i < 200; i++) {
  const row = [...document.querySelectorAll('section[aria-label="Recent"] button')]
    .find((b) => b.textContent.startsWith("PROJ-7"));
  if (row) { row.click(); return true; }
  await new Promise((r) => setTimeout(r, 50));
}
return false;
)JS";

constexpr const char* kTimerState = R"JS(
return await window.__QUILLO_BRIDGE__.invoke("get_timer_state");
)JS";

// Moves the start two minutes back, waits until the card shows it, and presses Stop
// twice: the second press must not stop (and save) again.
constexpr const char* kStopAfterTwoMinutes = R"JS(
await window.__QUILLO_BRIDGE__.invoke("update_timer_start", { startedAtMs: Date.now() - 120000 });
for (let i = 0; i < 100; i++) {
  const elapsed = document.querySelector('[data-testid="elapsed"]');
  if (elapsed && elapsed.textContent.startsWith("00:02")) break;
  await new Promise((r) => setTimeout(r, 50));
}
const stop = [...document.querySelectorAll("button")].find((b) => b.textContent.includes("Stop timer"));
if (!stop) return "no stop button";
stop.click();
stop.click();
for (let i = 0; i < 200; i++) {
  if (document.body.textContent.includes("Worklog saved")) return "saved";
  await new Promise((r) => setTimeout(r, 50));
}
return document.body.textContent;
)JS";

// The page's own size against its window's, and whether its content is clipped.
constexpr const char* kLayout = R"JS(
const root = document.querySelector('[data-testid="popover-root"]');
const r = root.getBoundingClientRect();
const footer = root.querySelector("footer").getBoundingClientRect();
return { width: r.width, height: r.height, innerWidth, innerHeight, footerBottom: footer.bottom };
)JS";

constexpr const char* kDark = R"JS(
localStorage.setItem("joy-mode", "dark");
window.dispatchEvent(new StorageEvent("storage", { key: "joy-mode", newValue: "dark" }));
const scheme = () => document.documentElement.getAttribute("data-joy-color-scheme");
// A loaded machine takes a while to re-render the page in the new scheme.
for (let i = 0; i < 100 && scheme() !== "dark"; i++) await new Promise((r) => setTimeout(r, 50));
await new Promise((r) => setTimeout(r, 300));
return scheme();
)JS";

constexpr const char* kVisibility = "return document.visibilityState;";

constexpr const char* kEscape = R"JS(
const e = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
window.dispatchEvent(e);
return e.defaultPrevented;
)JS";

TEST(PopoverOnADisplay,
     opens_from_the_tray_starts_a_recent_issue_stops_once_and_hides_on_escape_and_focus_loss) {
  if (!display_ready()) GTEST_SKIP() << "no display (run under xvfb-run)";
  fakes::FakeJira jira;
  jira.seed_issue(fakes::make_issue(kIssueId, "PROJ-7", "Write the report"));
  jira.start();
  ProgramHome home(jira);
  auto watcher = NotifierWatcher::start();
  ASSERT_TRUE(watcher) << watcher.error();
  const fs::path artefacts = artefacts_folder();
  fs::create_directories(artefacts);

  const int code = run_program([&](Driver& d) {
    EndsProgramAtScopeExit ender{d.app()};
    auto popover = d.app().window("tray-popover");
    auto main = d.app().window("main");
    ASSERT_TRUE(popover && main);
    ASSERT_TRUE(d.page_painted("main"));
    auto recent = d.eval("main", kMakeRecent);
    ASSERT_TRUE(recent) << recent.error();
    ASSERT_EQ(*recent, json::array({"PROJ-7"}));
    ASSERT_TRUE(wait_until([&] { return jira.worklogs(kIssueId).size() == 1; }, 10s));

    // "Show timer" from the tray menu shows the popover with its page.
    auto item = (*watcher)->wait_for_item(kItemWait);
    ASSERT_TRUE(item) << item.error();
    std::vector<NotifierMenuRow> rows;
    ASSERT_TRUE(wait_until(
        [&] {
          auto read = (*watcher)->menu(*item);
          if (read) rows = *read;
          return row_id(rows, "Show timer") >= 0;
        },
        5s));
    ASSERT_TRUE((*watcher)->click(*item, row_id(rows, "Show timer")));
    ASSERT_TRUE(wait_until([&] { return d.visible("tray-popover"); }, 5s)) << "the popover did not open";
    ASSERT_TRUE(d.page_painted("tray-popover"));

    // A press on the recent issue starts its timer in the core.
    auto pressed = d.eval("tray-popover", kPressRecent);
    ASSERT_TRUE(pressed) << pressed.error();
    ASSERT_EQ(*pressed, true) << "no recent row for PROJ-7";
    json state;
    EXPECT_TRUE(wait_until(
        [&] {
          auto s = d.eval("main", kTimerState);
          if (s) state = *s;
          return s && (*s)["isRunning"] == true;
        },
        5s));
    EXPECT_EQ(state["issueKey"], "PROJ-7") << state.dump();
    EXPECT_EQ(state["issueId"], kIssueId) << state.dump();

    // The page fills its window, nothing clipped; snapshots in both modes.
    auto layout = d.eval("tray-popover", kLayout);
    ASSERT_TRUE(layout) << layout.error();
    EXPECT_EQ((*layout)["width"], (*layout)["innerWidth"]) << layout->dump();
    EXPECT_EQ((*layout)["height"], (*layout)["innerHeight"]) << layout->dump();
    EXPECT_LE((*layout)["footerBottom"].get<double>(), (*layout)["innerHeight"].get<double>())
        << layout->dump();
    const fs::path light = artefacts / "quillo-popover-light.png";
    const fs::path dark = artefacts / "quillo-popover-dark.png";
    ASSERT_TRUE(d.snapshot("tray-popover", light));
    EXPECT_GT(varied_share(light), 0.002) << light;
    auto scheme = d.eval("tray-popover", kDark);
    ASSERT_TRUE(scheme) << scheme.error();
    EXPECT_EQ(*scheme, "dark");
    ASSERT_TRUE(d.snapshot("tray-popover", dark));
    EXPECT_GT(varied_share(dark), 0.002) << dark;

    // Stop after the start was moved back: one worklog more in Jira, also after a double press.
    auto stopped = d.eval("tray-popover", kStopAfterTwoMinutes);
    ASSERT_TRUE(stopped) << stopped.error();
    EXPECT_EQ(*stopped, "saved");
    EXPECT_TRUE(wait_until([&] { return jira.worklogs(kIssueId).size() == 2; }, 10s));
    std::this_thread::sleep_for(500ms);
    auto worklogs = jira.worklogs(kIssueId);
    ASSERT_EQ(worklogs.size(), 2u);
    EXPECT_NEAR(static_cast<double>(worklogs[1].time_spent_seconds), 120, 5);

    // Escape hides the window.
    auto escaped = d.eval("tray-popover", kEscape);
    ASSERT_TRUE(escaped) << escaped.error();
    EXPECT_EQ(*escaped, true);
    EXPECT_TRUE(wait_until([&] { return !d.visible("tray-popover"); }, 5s)) << "Escape did not hide it";
    // The hidden page knows it is hidden: its polls of the core rest until it shows again.
    const auto visibility = [&] { return d.eval("tray-popover", kVisibility).value_or(json()); };
    EXPECT_TRUE(wait_until([&] { return visibility() == "hidden"; }, 5s)) << visibility();

    // Shown again, it hides when another window takes the focus. The timer's start and stop
    // rebuilt the menu: its entries are read again, as a panel does when the layout changes.
    auto again = (*watcher)->menu(*item);
    ASSERT_TRUE(again) << again.error();
    ASSERT_TRUE((*watcher)->click(*item, row_id(*again, "Show timer")));
    ASSERT_TRUE(wait_until([&] { return d.visible("tray-popover"); }, 5s));
    ASSERT_TRUE(wait_until([&] { return popover->is_focused().value_or(false); }, 5s))
        << "the shown popover never had the focus";
    EXPECT_TRUE(wait_until([&] { return visibility() == "visible"; }, 5s)) << visibility();
    (void)main->set_focus();
    EXPECT_TRUE(wait_until([&] { return !d.visible("tray-popover"); }, 5s)) << "focus loss did not hide it";
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace quillo::testing
