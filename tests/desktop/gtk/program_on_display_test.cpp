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

#include "cache/active_timer.h"
#include "cache/database.h"
#include "cache/issues.h"
#include "notifier_watcher.h"
#include "pictures.h"
#include "program_world.h"
#include "shell/startup.h"
#include "tray/tray_logic.h"
#include "tray/tray_setup.h"
#include "window_manager.h"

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

TEST(ProgramOnADisplay, shows_centred_paints_round_trips_refuses_to_leave_and_serves_its_tray_menu) {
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
    auto item = (*watcher)->wait_for_item(kItemWait);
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

TEST(ProgramOnADisplay, without_a_tray_host_closing_the_main_window_ends_the_program) {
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

// The tray icon goes to every watcher that appears: to one that comes after the program started
// and refuses the first registration (the program registers again until it is taken), and to
// the one that comes after that one went away.
TEST(ProgramOnADisplay, tray_icon_goes_to_every_watcher_that_appears) {
  if (!display_ready()) GTEST_SKIP() << "no display (run under xvfb-run)";
  fakes::FakeJira jira;
  jira.start();
  ProgramHome home(jira);
  const int code = run_program([&](Driver& d) {
    EndsProgramAtScopeExit ender{d.app()};
    ASSERT_TRUE(d.page_painted("main"));
    const auto takes_the_item = [](NotifierWatcher& watcher, const char* which) {
      auto item = watcher.wait_for_item(kItemWait);
      ASSERT_TRUE(item) << which << ": " << item.error();
      std::vector<NotifierMenuRow> rows;
      EXPECT_TRUE(wait_until(
          [&] {
            auto read = watcher.menu(*item);
            if (read) rows = *read;
            return row_id(rows, "Show timer") >= 0;
          },
          10s))
          << which << ": the item's menu:\n"
          << describe(rows);
    };
    {
      auto refusing = NotifierWatcher::start(1);
      ASSERT_TRUE(refusing) << refusing.error();
      takes_the_item(**refusing, "a watcher that refused the first registration");
      EXPECT_EQ((*refusing)->refusals(), 1);
    }
    auto next = NotifierWatcher::start();
    ASSERT_TRUE(next) << next.error();
    takes_the_item(**next, "the watcher after it");
  });
  EXPECT_EQ(code, 0);
}

// A command through a page's bridge, as the page calls it.
std::string invoke_script(const std::string& command, const json& args = json::object()) {
  return "return await window.__QUILLO_BRIDGE__.invoke(" + json(command).dump() + ", " + args.dump() + ");";
}

// Waits until a page has its bridge (a hidden window's page loads as well).
bool bridge_ready(Driver& d, const std::string& label) {
  return wait_until(
      [&] {
        auto ready = d.eval(label, "return !!window.__QUILLO_BRIDGE__;");
        return ready && *ready == true;
      },
      20s);
}

// What the store holds when the program starts again with a timer running: the timer, and the
// issues in the cache.
void store_running_timer(const std::string& key, const std::string& id, std::int64_t started_at_ms) {
  auto db = cache::open_database(shell::database_path());
  ASSERT_TRUE(db) << cache::to_string(db.error());
  ASSERT_TRUE(cache::upsert_issues(
      **db, {{.issue_key = kIssueKey, .issue_id = kIssueId, .summary = "Write the report"},
             {.issue_key = "PROJ-8", .issue_id = "10008", .summary = "Plan the review"}}));
  ASSERT_TRUE(cache::save_active_timer(**db, key, id, started_at_ms, std::nullopt));
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Every change of the timer, from either window, the local API, the tray menu itself and a start
// with a timer stored, rebuilds the menu the panel reads (a new layout revision with the timer's
// entries); the title beside the icon goes on ticking through all of it.
TEST(ProgramOnADisplay, tray_menu_and_title_follow_every_change_of_the_timer) {
  if (!display_ready()) GTEST_SKIP() << "no display (run under xvfb-run)";
  fakes::FakeJira jira;
  jira.seed_issue(fakes::make_issue(kIssueId, kIssueKey, "Write the report"));
  jira.seed_issue(fakes::make_issue("10008", "PROJ-8", "Plan the review"));
  jira.start();
  ProgramHome home(jira);
  store_running_timer(kIssueKey, kIssueId, now_ms() - 5 * 60 * 1000);
  auto watcher = NotifierWatcher::start();
  ASSERT_TRUE(watcher) << watcher.error();

  const int code = run_program([&](Driver& d) {
    EndsProgramAtScopeExit ender{d.app()};
    ASSERT_TRUE(bridge_ready(d, "main"));
    ASSERT_TRUE(bridge_ready(d, "tray-popover"));
    auto item = (*watcher)->wait_for_item(kItemWait);
    ASSERT_TRUE(item) << item.error();

    std::uint32_t revision = 0;
    std::vector<NotifierMenuRow> rows;
    // The menu over D-Bus shows the timer (a running one with its ticket line) under a revision
    // past the last one seen.
    const auto menu_follows = [&](const char* step, bool running, std::optional<std::string> key,
                                  std::optional<std::string> summary) {
      const auto expected = expected_tray_rows(tray::tray_menu(running, key, summary));
      NotifierMenu seen;
      const bool shown = wait_until(
          [&] {
            auto read = (*watcher)->layout(*item);
            if (read) seen = *read;
            return read && seen.revision > revision && same_rows(seen.rows, expected);
          },
          5s);
      EXPECT_TRUE(shown) << step << ": the menu over D-Bus (revision " << seen.revision << ", before "
                         << revision << "):\n"
                         << describe(seen.rows) << "the tray menu:\n"
                         << describe(expected);
      revision = seen.revision;
      rows = seen.rows;
    };
    const auto title = [&] { return (*watcher)->label(*item).value_or("<no label>"); };
    // The title starts with `prefix` and changes from one second to the next.
    const auto title_ticks = [&](const char* step, const std::string& prefix) {
      std::string first;
      EXPECT_TRUE(wait_until(
          [&] {
            first = title();
            return first.starts_with(prefix);
          },
          5s))
          << step << ": " << first;
      EXPECT_TRUE(wait_until([&] { return title() != first; }, 3s)) << step << ": the title stays " << first;
    };
    const auto call = [&](const char* window, const std::string& command, const json& args = json::object()) {
      auto answer = d.eval(window, invoke_script(command, args));
      EXPECT_TRUE(answer) << command << " in " << window << ": " << answer.error();
    };

    menu_follows("a start with a timer stored", true, kIssueKey, "Write the report");
    title_ticks("a start with a timer stored", "  PROJ-7 · 00:05:");

    ASSERT_TRUE((*watcher)->click(*item, row_id(rows, "Stop timer")));
    menu_follows("Stop timer in the tray menu", false, std::nullopt, std::nullopt);
    EXPECT_TRUE(wait_until([&] { return title() == "  --:--"; }, 3s)) << title();
    EXPECT_TRUE(wait_until([&] { return jira.worklogs(kIssueId).size() == 1; }, 10s));

    call("main", "start_timer", {{"issueKey", kIssueKey}, {"issueId", kIssueId}});
    menu_follows("a start in the main window", true, kIssueKey, "Write the report");
    call("tray-popover", "switch_timer_to_issue", {{"issueKey", "PROJ-8"}, {"issueId", "10008"}});
    menu_follows("a switch in the popover", true, "PROJ-8", "Plan the review");
    call("main", "discard_timer");
    menu_follows("a discard in the main window", false, std::nullopt, std::nullopt);
    call("tray-popover", "start_timer");
    menu_follows("a start without an issue in the popover", true, std::nullopt, std::nullopt);
    call("main", "assign_ticket_to_active_timer", {{"issueKey", kIssueKey}, {"issueId", kIssueId}});
    menu_follows("an issue given to the timer in the main window", true, kIssueKey, "Write the report");
    call("tray-popover", "stop_timer");
    menu_follows("a stop in the popover", false, std::nullopt, std::nullopt);

    EXPECT_EQ(post_to_local_api("/start-timer", R"({"issueKey":"PROJ-8"})"), 200);
    menu_follows("a start through the local API", true, "PROJ-8", "Plan the review");
    title_ticks("a start through the local API", "  PROJ-8 · 00:00:");
    EXPECT_EQ(post_to_local_api("/stop-timer", "{}"), 200);
    menu_follows("a stop through the local API", false, std::nullopt, std::nullopt);
    EXPECT_TRUE(wait_until([&] { return title() == "  --:--"; }, 3s)) << title();
    // One worklog only: every other timer ran for less than a minute.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(jira.worklogs(kIssueId).size(), 1u);
  });
  EXPECT_EQ(code, 0);
}

// Waits for the popover's note field (a timer runs) and gives it the page's focus, as a person's
// click into it would; answers whether it is there.
constexpr const char* kFocusNote = R"JS(
for (let i = 0; i < 200; i++) {
  const note = document.querySelector('input[aria-label="Note"]');
  if (note) { note.focus(); return document.activeElement === note; }
  await new Promise((r) => setTimeout(r, 50));
}
return false;
)JS";

constexpr const char* kNoteText = R"JS(
const note = document.querySelector('input[aria-label="Note"]');
return note ? note.value : null;
)JS";

// Records the keys that reach the main window's page.
constexpr const char* kRecordKeys = R"JS(
window.__keys = "";
window.addEventListener("keydown", (e) => { if (e.key.length === 1) window.__keys += e.key; }, true);
return true;
)JS";

// Another program's window holds the keyboard, and the person asks the program, from its tray
// menu or through a link, to show one of its windows: that window takes the keyboard, so the keys
// typed next reach it.
void shown_windows_take_the_keyboard(bool window_manager) {
  fakes::FakeJira jira;
  jira.seed_issue(fakes::make_issue(kIssueId, kIssueKey, "Write the report"));
  jira.start();
  ProgramHome home(jira);
  auto watcher = NotifierWatcher::start();
  ASSERT_TRUE(watcher) << watcher.error();
  std::unique_ptr<WindowManager> wm;
  if (window_manager) {
    auto started = WindowManager::start();
    ASSERT_TRUE(started) << started.error();
    wm = std::move(*started);
  }
  const fs::path png =
      kArtefacts / (window_manager ? "quillo-popover-keyboard-openbox.png" : "quillo-popover-keyboard.png");
  fs::create_directories(kArtefacts);
  fs::remove(png);

  const int code = run_program([&](Driver& d) {
    EndsProgramAtScopeExit ender{d.app()};
    ASSERT_TRUE(d.page_painted("main"));
    ASSERT_TRUE(bridge_ready(d, "tray-popover"));
    auto started =
        d.eval("main", invoke_script("start_timer", {{"issueKey", kIssueKey}, {"issueId", kIssueId}}));
    ASSERT_TRUE(started) << started.error();
    auto item = (*watcher)->wait_for_item(kItemWait);
    ASSERT_TRUE(item) << item.error();
    std::vector<NotifierMenuRow> rows;
    ASSERT_TRUE(wait_until(
        [&] {
          auto read = (*watcher)->menu(*item);
          if (read) rows = *read;
          return row_id(rows, "Show timer") >= 0 && row_id(rows, "Open app") >= 0;
        },
        5s));
    Keyboard keys;
    ASSERT_TRUE(keys.ready());
    // The person worked in the program first: its windows have seen a key.
    ASSERT_TRUE(wait_until([] { return focused_window_title() == "Quillo"; }, 5s)) << focused_window_title();
    ASSERT_TRUE(d.eval("main", kRecordKeys));
    // The main page heard exactly these keys, in this order.
    const auto main_heard = [&](const std::string& all) {
      const bool heard = wait_until(
          [&] {
            auto typed = d.eval("main", "return window.__keys;");
            return typed && *typed == all;
          },
          5s);
      if (!heard)
        ADD_FAILURE() << "the main page heard " << d.eval("main", "return window.__keys;").value_or("?");
      return heard;
    };
    // The window with this title holds the keyboard.
    const auto keyboard_with = [](const std::string& title) {
      const bool held = wait_until([&] { return focused_window_title() == title; }, 5s);
      if (!held) ADD_FAILURE() << "the keyboard stays with " << focused_window_title() << ", not " << title;
      return held;
    };
    keys.type("q");
    ASSERT_TRUE(main_heard("q"));

    // Then in another program, which holds the keyboard.
    auto other = OtherProgramWindow::open();
    ASSERT_TRUE(other) << other.error();
    const auto work_elsewhere = [&](const std::string& text) {
      ASSERT_TRUE((*other)->take_focus());
      const std::string before = (*other)->typed();
      keys.type(text);
      ASSERT_TRUE(wait_until([&] { return (*other)->typed() == before + text; }, 5s)) << (*other)->typed();
    };
    work_elsewhere("ab");

    // "Show timer" from a panel that passes no time of the click.
    ASSERT_TRUE((*watcher)->click(*item, row_id(rows, "Show timer")));
    ASSERT_TRUE(wait_until([&] { return d.visible("tray-popover"); }, 5s)) << "the popover did not open";
    keyboard_with("Quillo Popover");
    auto note = d.eval("tray-popover", kFocusNote);
    ASSERT_TRUE(note) << note.error();
    ASSERT_EQ(*note, true) << "no note field in the popover";
    keys.type("note");
    EXPECT_TRUE(wait_until(
        [&] {
          auto text = d.eval("tray-popover", kNoteText);
          return text && *text == "note";
        },
        5s))
        << "the note field holds " << d.eval("tray-popover", kNoteText).value_or("?");
    EXPECT_EQ((*other)->typed(), "ab");
    ASSERT_TRUE(d.snapshot("tray-popover", png));
    EXPECT_GT(varied_share(png), 0.002) << png;

    // The other program takes the keyboard back, which hides the popover.
    work_elsewhere("cd");
    EXPECT_TRUE(wait_until([&] { return !d.visible("tray-popover"); }, 5s)) << "focus loss did not hide it";

    // "Open app" from a panel that passes the time of its click.
    ASSERT_TRUE((*watcher)->click(*item, row_id(rows, "Open app"), (*other)->server_time()));
    keyboard_with("Quillo");
    keys.type("xy");
    main_heard("qxy");

    // The main window shown as a link asks for it (the popover's "Open app" does the same).
    work_elsewhere("ef");
    auto opened = d.eval("tray-popover", invoke_script("open_main_window", {{"view", "timelog"}}));
    ASSERT_TRUE(opened) << opened.error();
    keyboard_with("Quillo");
    keys.type("z");
    main_heard("qxyz");
    EXPECT_EQ((*other)->typed(), "abcdef");
  });
  EXPECT_EQ(code, 0);
}

TEST(ProgramOnADisplay, shown_windows_take_the_keyboard_from_another_program) {
  if (!display_ready()) GTEST_SKIP() << "no display (run under xvfb-run)";
  shown_windows_take_the_keyboard(false);
}

TEST(ProgramOnADisplay, shown_windows_take_the_keyboard_from_another_program_under_a_window_manager) {
  if (!display_ready()) GTEST_SKIP() << "no display (run under xvfb-run)";
  shown_windows_take_the_keyboard(true);
}

}  // namespace
}  // namespace quillo::testing
