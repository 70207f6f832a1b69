// The whole program as a Wayland client (run by on_weston.sh under a headless
// weston): the main window shows and paints, the tray menu's first entry opens
// the popover, whose page drives the timer down to one Jira worklog, the title
// bar's drag request is answered without harm (a move begun without a held
// button does nothing), and a followed link reaches the URL opener.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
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

// From the popover: a timer started five minutes back, as the main page then reads it.
constexpr const char* kStartFromPopover = R"JS(
const b = window.__QUILLO_BRIDGE__;
const startedAtMs = Date.now() - 5 * 60 * 1000;
await b.invoke("start_timer", { issueKey: "PROJ-7", issueId: "10007", startedAtMs });
return { state: await b.invoke("get_timer_state"), startedAtMs };
)JS";

constexpr const char* kStopFromMain = R"JS(
const b = window.__QUILLO_BRIDGE__;
const before = await b.invoke("get_timer_state");
const stopped = await b.invoke("stop_timer");
return { before, stopped, after: await b.invoke("get_timer_state") };
)JS";

// The title bar's drag request without a held button; the page still answers.
constexpr const char* kWindowRequests = R"JS(
const b = window.__QUILLO_BRIDGE__;
const answers = [];
for (const cmd of ["plugin:window|start_dragging"]) {
  try {
    await b.invoke(cmd, {});
    answers.push("ok");
  } catch (e) {
    answers.push(String(e));
  }
}
return { answers, state: await b.invoke("get_timer_state") };
)JS";

// A followed link to another site, for the desktop's URL opener.
constexpr const char* kFollowLink = R"JS(
const link = document.createElement("a");
link.href = "https://example.com/quillo-help";
document.body.appendChild(link);
link.click();
link.remove();
await new Promise((r) => setTimeout(r, 100));
return location.href;
)JS";

TEST(ProgramOnWayland, shows_paints_opens_the_popover_and_round_trips) {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!wayland || !*wayland) GTEST_SKIP() << "no Wayland display (run under on_weston.sh)";
  fakes::FakeJira jira;
  jira.seed_issue(fakes::make_issue(kIssueId, kIssueKey, "Write the report"));
  jira.start();
  // The home first: GTK reads its settings folders once, when it opens the display.
  ProgramHome home(jira);
  if (!display_ready()) GTEST_SKIP() << "the Wayland display did not open";
  auto watcher = NotifierWatcher::start();
  ASSERT_TRUE(watcher) << watcher.error();
  const fs::path artefacts = artefacts_folder();
  fs::create_directories(artefacts);

  const int code = run_program([&](Driver& d) {
    EndsProgramAtScopeExit ender{d.app()};
    auto main = d.app().window("main");
    auto popover = d.app().window("tray-popover");
    ASSERT_TRUE(main && popover);

    ASSERT_TRUE(d.page_painted("main")) << "the main page did not paint";
    EXPECT_TRUE(d.visible("main"));
    const fs::path main_png = artefacts / "quillo-main-window-wayland.png";
    ASSERT_TRUE(d.snapshot("main", main_png));
    EXPECT_GT(varied_share(main_png), 0.002) << "the main window painted nothing: " << main_png;

    // The tray menu's first entry opens the popover.
    auto item = (*watcher)->wait_for_item(kItemWait);
    ASSERT_TRUE(item) << item.error();
    std::vector<NotifierMenuRow> rows;
    ASSERT_TRUE(wait_until(
        [&] {
          auto read = (*watcher)->menu(*item);
          if (read) rows = *read;
          return read && row_id(rows, "Show timer") >= 0;
        },
        5s));
    ASSERT_TRUE((*watcher)->click(*item, row_id(rows, "Show timer")));
    EXPECT_TRUE(wait_until([&] { return d.visible("tray-popover"); }, 5s)) << "the popover did not open";
    ASSERT_TRUE(d.page_painted("tray-popover")) << "the popover's page did not paint";

    // A timer started in the popover and stopped in the main window: one worklog.
    auto started = d.eval("tray-popover", kStartFromPopover);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ((*started)["state"]["isRunning"], true) << started->dump();
    // The popover's page painted (without a signed-in account it shows only its mark).
    const fs::path popover_png = artefacts / "quillo-popover-wayland.png";
    ASSERT_TRUE(d.snapshot("tray-popover", popover_png));
    EXPECT_GT(varied_share(popover_png), 0.001) << "the popover painted nothing: " << popover_png;
    auto stopped = d.eval("main", kStopFromMain);
    ASSERT_TRUE(stopped) << stopped.error();
    EXPECT_EQ((*stopped)["before"]["issueKey"], kIssueKey) << stopped->dump();
    EXPECT_EQ((*stopped)["stopped"]["kind"], "jira") << stopped->dump();
    EXPECT_EQ((*stopped)["after"]["isRunning"], false) << stopped->dump();
    EXPECT_TRUE(wait_until([&] { return !jira.worklogs(kIssueId).empty(); }, 10s));
    std::this_thread::sleep_for(300ms);
    auto worklogs = jira.worklogs(kIssueId);
    ASSERT_EQ(worklogs.size(), 1u);
    EXPECT_NEAR(static_cast<double>(worklogs[0].time_spent_seconds), 300, 5);

    // What Wayland does not let a window do is answered, and the window goes on.
    auto requests = d.eval("main", kWindowRequests);
    ASSERT_TRUE(requests) << requests.error();
    EXPECT_EQ((*requests)["answers"], json::array({"ok"})) << requests->dump();
    EXPECT_TRUE(d.visible("main"));
    EXPECT_TRUE(d.page_painted("main"));

    // A followed link leaves the page where it is and reaches the URL opener.
    auto followed = d.eval("main", kFollowLink);
    ASSERT_TRUE(followed) << followed.error();
    EXPECT_EQ(*followed, "quillo://localhost/index.html");
    EXPECT_TRUE(wait_until([&] { return !home.opened_urls().empty(); }, 5s));
    EXPECT_EQ(home.opened_urls(), std::vector<std::string>{"https://example.com/quillo-help"});

    // The tray's quit ends the program. The timer's start and stop rebuilt the menu: its entries
    // are read again, as a panel does when the layout changes.
    const auto idle_menu = tray::tray_menu(false, std::nullopt, std::nullopt);
    auto idle_rows = (*watcher)->menu(*item);
    ASSERT_TRUE(idle_rows) << idle_rows.error();
    ASSERT_TRUE(
        (*watcher)->click(*item, row_id(*idle_rows, platform::find_menu_entry(idle_menu, "quit")->text)));
    EXPECT_TRUE(wait_until([&] { return d.program_ended(); }, 10s))
        << "the tray's quit did not end the program";
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace quillo::testing
