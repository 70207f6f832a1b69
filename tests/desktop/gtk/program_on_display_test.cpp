// The whole program on a (virtual) display: the shell's start-up with the real
// dispatcher, store and GTK desktop, a fake Jira configured, driven from a thread
// of the test through the pages of its web views, its tray menu over D-Bus and
// its windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "notifier_watcher.h"
#include "pictures.h"
#include "program_world.h"
#include "tray/tray_logic.h"
#include "tray/tray_setup.h"

namespace quillo::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kIssueKey = "PROJ-7";
constexpr const char* kIssueId = "10007";

// The tray menu as a panel shows it: the popover entry, a separator, then the rows.
std::vector<NotifierMenuRow> expected_tray_rows(const platform::Menu& menu) {
  NotifierMenuRow popover_row;
  popover_row.label = "Show timer";
  NotifierMenuRow separator;
  separator.separator = true;
  std::vector<NotifierMenuRow> rows{popover_row, separator};
  for (const auto& entry : menu.entries) {
    NotifierMenuRow row;
    row.separator = entry.kind == platform::MenuEntry::Kind::separator;
    if (!row.separator) row.label = entry.text;
    row.enabled = entry.enabled;
    rows.push_back(row);
  }
  return rows;
}

std::string describe(const std::vector<NotifierMenuRow>& rows) {
  std::ostringstream out;
  for (const auto& row : rows)
    out << std::string(static_cast<std::size_t>(row.depth) * 2, ' ') << (row.separator ? "----" : row.label)
        << (row.enabled ? "" : " (disabled)") << "\n";
  return out.str();
}

bool same_rows(const std::vector<NotifierMenuRow>& seen, const std::vector<NotifierMenuRow>& expected) {
  return std::equal(
      seen.begin(), seen.end(), expected.begin(), expected.end(), [](const auto& a, const auto& b) {
        return a.depth == 0 && a.separator == b.separator && a.label == b.label && a.enabled == b.enabled;
      });
}

const fs::path kArtefacts = artefacts_folder();

constexpr const char* kTimerRoundTrip = R"JS(
const b = window.__QUILLO_BRIDGE__;
const seen = [];
b.listen("worklog-saved", (p) => seen.push(p));
const before = await b.invoke("get_timer_state");
const startedAtMs = Date.now() - 5 * 60 * 1000;
await b.invoke("start_timer", { issueKey: "PROJ-7", issueId: "10007", startedAtMs });
const running = await b.invoke("get_timer_state");
const stopped = await b.invoke("stop_timer");
for (let i = 0; i < 400 && seen.length === 0; i++) await new Promise((r) => setTimeout(r, 25));
return { before, running, stopped, seen, startedAtMs };
)JS";

// A page that tries to leave: a link to another site, a new window and a
// navigation of its own; answers where it is afterwards.
constexpr const char* kTriesToLeave = R"JS(
const link = document.createElement("a");
link.href = "https://example.com/quillo-help";
link.textContent = "help";
document.body.appendChild(link);
link.click();
link.remove();
const opened = window.open("https://example.invalid/new-window");
await new Promise((r) => setTimeout(r, 50));
await new Promise((r) => setTimeout(() => { location.href = "https://example.invalid/"; r(); }, 1100));
await new Promise((r) => setTimeout(r, 500));
return { href: location.href, opened: opened !== null };
)JS";

TEST(ProgramOnADisplay, ShowsCentredPaintsRoundTripsRefusesToLeaveAndServesItsTrayMenu) {
  if (!display_ready()) GTEST_SKIP() << "no display (run under xvfb-run)";
  fakes::FakeJira jira;
  jira.seed_issue(fakes::make_issue(kIssueId, kIssueKey, "Write the report"));
  jira.start();
  ProgramHome home(jira);
  auto watcher = NotifierWatcher::start();
  ASSERT_TRUE(watcher) << watcher.error();
  fs::create_directories(kArtefacts);
  const fs::path png = kArtefacts / "quillo-main-window.png";
  fs::remove(png);

  const int code = run_program([&](Driver& d) {
    auto main = d.app().window("main");
    auto popover = d.app().window("tray-popover");
    // Ends the program whatever the scenario reached.
    EndsProgramAtScopeExit ender{d.app()};
    ASSERT_TRUE(main && popover);

    // The main window shows the front end, centred on the screen.
    ASSERT_TRUE(d.page_painted("main")) << "the main page did not paint";
    EXPECT_TRUE(d.visible("main"));
    EXPECT_FALSE(d.visible("tray-popover"));
    auto monitor = main->current_monitor().value_or(std::nullopt);
    auto size = main->outer_size();
    auto position = main->outer_position();
    ASSERT_TRUE(monitor && size && position);
    EXPECT_NEAR(
        position->x,
        monitor->position.x + (static_cast<int>(monitor->size.width) - static_cast<int>(size->width)) / 2, 2);
    EXPECT_NEAR(
        position->y,
        monitor->position.y + (static_cast<int>(monitor->size.height) - static_cast<int>(size->height)) / 2,
        2);
    ASSERT_TRUE(d.snapshot("main", png));
    // The window's own fill is the page's background, so the card's corners add nothing here.
    EXPECT_GT(varied_share(png), 0.001) << "the front end painted nothing: " << png;

    // A round trip through the real bridge and dispatcher, down to the fake Jira.
    auto trip = d.eval("main", kTimerRoundTrip);
    ASSERT_TRUE(trip) << trip.error();
    EXPECT_EQ((*trip)["before"]["isRunning"], false) << trip->dump();
    EXPECT_EQ((*trip)["running"]["isRunning"], true) << trip->dump();
    EXPECT_EQ((*trip)["running"]["issueKey"], kIssueKey) << trip->dump();
    EXPECT_EQ((*trip)["stopped"]["kind"], "jira") << trip->dump();
    EXPECT_EQ((*trip)["seen"], json::array({(*trip)["startedAtMs"]})) << trip->dump();
    // The stop is stored at once; the sync pass sends it to Jira.
    EXPECT_TRUE(wait_until([&] { return !jira.worklogs(kIssueId).empty(); }, 10s));
    auto worklogs = jira.worklogs(kIssueId);
    ASSERT_EQ(worklogs.size(), 1u);
    EXPECT_NEAR(static_cast<double>(worklogs[0].time_spent_seconds), 300, 5);

    // The tray icon registered with the session's StatusNotifier host; its menu is the tray menu.
    auto item = (*watcher)->wait_for_item(10s);
    ASSERT_TRUE(item) << item.error();
    const auto expected = expected_tray_rows(tray::tray_menu(false, std::nullopt, std::nullopt));
    std::vector<NotifierMenuRow> rows;
    EXPECT_TRUE(wait_until(
        [&] {
          auto read = (*watcher)->menu(*item);
          if (read) rows = *read;
          return read && same_rows(rows, expected);
        },
        5s))
        << "the menu over D-Bus:\n"
        << describe(rows) << "the tray menu:\n"
        << describe(expected);
    EXPECT_TRUE(d.app().tray(tray::kTrayId) && d.app().tray(tray::kTrayId)->shows());

    // Its first entry opens the popover at its place (top right: the click carries no rectangle).
    ASSERT_TRUE((*watcher)->click(*item, row_id(rows, "Show timer")));
    EXPECT_TRUE(wait_until([&] { return d.visible("tray-popover"); }, 5s)) << "the popover did not open";
    tray::PlacementScreens screens;
    screens.current = popover->current_monitor().value_or(std::nullopt);
    auto placed = tray::popover_position(screens, std::nullopt);
    auto popover_at = popover->outer_position();
    ASSERT_TRUE(placed && popover_at);
    EXPECT_NEAR(popover_at->x, placed->x, 2);
    EXPECT_NEAR(popover_at->y, placed->y, 2);

    // A page that tries to leave stays; only the followed link reaches the URL opener.
    auto stayed = d.eval("main", kTriesToLeave);
    ASSERT_TRUE(stayed) << stayed.error();
    EXPECT_EQ((*stayed)["href"], "quillo://localhost/index.html") << stayed->dump();
    EXPECT_EQ((*stayed)["opened"], false) << stayed->dump();
    EXPECT_TRUE(wait_until([&] { return !home.opened_urls().empty(); }, 5s));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(home.opened_urls(), std::vector<std::string>{"https://example.com/quillo-help"});

    // With the tray icon shown, closing the main window hides it and the program goes on.
    ASSERT_TRUE(main->close());
    EXPECT_TRUE(wait_until([&] { return !d.visible("main"); }, 5s));
    EXPECT_TRUE(d.app().window("main") != nullptr);

    // The tray's quit ends the program.
    const auto idle_menu = tray::tray_menu(false, std::nullopt, std::nullopt);
    ASSERT_TRUE((*watcher)->click(*item, row_id(rows, platform::find_menu_entry(idle_menu, "quit")->text)));
    EXPECT_TRUE(wait_until([&] { return d.program_ended(); }, 10s))
        << "the tray's quit did not end the program";
  });
  EXPECT_EQ(code, 0);
}

TEST(ProgramOnADisplay, WithoutATrayHostClosingTheMainWindowEndsTheProgram) {
  if (!display_ready()) GTEST_SKIP() << "no display (run under xvfb-run)";
  fakes::FakeJira jira;
  jira.start();
  ProgramHome home(jira);
  std::atomic<bool> closed = false;
  const int code = run_program([&](Driver& d) {
    auto main = d.app().window("main");
    if (!main || !d.page_painted("main")) {
      ADD_FAILURE() << "the main page did not paint";
      (void)d.app().exit(1);
      return;
    }
    EXPECT_FALSE(d.app().tray(tray::kTrayId)->shows());
    (void)main->close();
    closed = true;
    // The exit path runs; a window that only hid would leave the program running.
    if (!wait_until([&] { return d.program_ended(); }, 10s)) (void)d.app().exit(3);
  });
  EXPECT_TRUE(closed);
  EXPECT_EQ(code, 0) << "3: the program went on after its only window closed";
}

}  // namespace
}  // namespace quillo::testing
