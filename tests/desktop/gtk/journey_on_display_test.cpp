// One working day in the whole GTK program, from an empty home, driven through its own pages:
// a new person registers with the e-mailed code, the wizard connects the fake Jira and indexes
// it, the main window opens; a first timer from the timer bar makes the issue a recent one, a
// timer started from the tray popover on it is stopped after its start was moved back; the Time
// Log shows the worklogs, a duration is edited, a free stretch of the day timeline is filled;
// Reports exports the day and the file is read back; Settings changes the daily goal and Goals
// follows; the program quits from the keyboard (the application menu's quit, which keeps a running
// timer) and a second start (a process of its own) finds the session and the running timer again,
// then quits from the tray, which stops the timer with save. Every Jira write is counted in the
// fake Jira's records.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "notifier_watcher.h"
#include "pictures.h"
#include "program_world.h"

extern char** environ;

namespace quillo::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using fakes::Route;

constexpr const char* kIssueId = "10007";
constexpr const char* kEmail = "nora@acme.test";
// Set in the second start's environment: the backend's address, the artefacts' folder.
constexpr const char* kSecondStart = "QUILLO_JOURNEY_SECOND_START";
// How long the program may take to show what a step waits for (a tray icon, a window, a Jira
// write) on a busy two-core machine; each wait ends as soon as it has come.
constexpr auto kProgramAnswer = 90s;

// The helpers every step's script starts with: find a control by its accessible name or label,
// type into a field as a person does (the input's own value setter, then its events), wait.
constexpr const char* kUi = R"JS(
const ui = (() => {
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const shown = (el) => !!el && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== "hidden";
  const nameOf = (el) => (el.getAttribute("aria-label") || el.textContent || "").trim();
  const until = async (what, find, ms = 8000) => {
    const end = Date.now() + ms;
    for (;;) {
      let value = null;
      try { value = await find(); } catch { value = null; }
      if (value) return value;
      if (Date.now() > end) throw new Error("timed out waiting for " + what);
      await sleep(50);
    }
  };
  const scope = (root) => root || document;
  const button = (name, root) =>
    [...scope(root).querySelectorAll("button, [role=button], a, [role=tab], [role=option], [role=menuitem]")]
      .find((b) => shown(b) && nameOf(b) === name) || null;
  const field = (label, root) => {
    for (const l of scope(root).querySelectorAll("label")) {
      // A required field's label ends with an asterisk.
      if (l.textContent.replace(/\s*\*\s*$/, "").trim() !== label) continue;
      const el = l.htmlFor ? document.getElementById(l.htmlFor) : l.querySelector("input, textarea");
      if (shown(el)) return el;
    }
    return [...scope(root).querySelectorAll(`[aria-label="${label}"]`)].find(shown) || null;
  };
  const fill = (el, value) => {
    el.focus();
    const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value").set.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
    el.dispatchEvent(new Event("change", { bubbles: true }));
  };
  const key = (el, key) => {
    el.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
    el.dispatchEvent(new KeyboardEvent("keyup", { key, bubbles: true, cancelable: true }));
  };
  const click = (el) => {
    el.scrollIntoView({ block: "center" });
    el.click();
  };
  const press = async (name, root) => click(await until(`the button "${name}"`, () => button(name, root)));
  const type = async (label, value, root) => fill(await until(`the field "${label}"`, () => field(label, root)), value);
  const text = (needle) => document.body.innerText.includes(needle);
  const step = () => document.querySelector("[data-wizard-step]")?.getAttribute("data-wizard-step") ?? null;
  const bridge = window.__QUILLO_BRIDGE__;
  // Picks the issue in a ticket field: types its key, chooses its option once the list has
  // settled (a live search redraws it), until the list closes on the choice.
  const pick = async (input, key) => {
    fill(input, key);
    const option = () => [...document.querySelectorAll("[role=option]")].find((o) => shown(o) && o.textContent.startsWith(key));
    await until(`the option ${key}`, option);
    for (let i = 0; i < 10 && option(); i++) {
      await sleep(300);
      const o = option();
      if (o) click(o);
    }
    await until(`the choice of ${key}`, () => !option());
  };
  // The main window's side navigation (not the Settings sections').
  const sideNav = () => [...document.querySelectorAll("nav")].find((n) => n.getAttribute("aria-label") !== "Settings sections");
  return { sideNav, sleep, until, button, field, fill, key, click, press, type, text, step, bridge, pick, shown };
})();
)JS";

// Registers with the e-mailed code; answers the wizard's first step.
constexpr const char* kRegister = R"JS(
await ui.press("Create one");
await ui.until("the form", () => ui.text("Create an account"));
await ui.type("Email", "nora@acme.test");
await ui.type("Phone number", "+420 (123) 456-789");
await ui.type("Password", "a long enough password");
await ui.type("Confirm password", "a long enough password");
ui.click(document.querySelector("input[type=checkbox]"));
await ui.press("Create account");
await ui.type("Verification code", OTP);
await ui.press("Verify");
return await ui.until("the wizard's first step", () => ui.step() !== "login" && ui.step(), 15000);
)JS";

// Connects the fake Jira in the wizard, skips the extension, waits for the indexed main window.
constexpr const char* kWizard = R"JS(
await ui.press("Atlassian");
await ui.until("the credentials step", () => ui.step() === "credentials");
await ui.type("Jira Base URL", JIRA);
await ui.type("API Token", "jira-token");
await ui.press("Connect");
await ui.until("the confirmation step", () => ui.step() === "confirm", 20000);
await ui.press("Proceed");
await ui.until("the extension step", () => ui.step() === "extension");
await ui.press("Skip");
await ui.until("the main window", () => document.querySelector("[data-testid=timer-bar]"), 30000);
return (await ui.bridge.invoke("get_sync_status")).cachedCount;
)JS";

// A first timer from the timer bar: the issue picked, then started (Start is pressed again while
// the press came before the ticket's status check and did not start), then its start moved back.
constexpr const char* kFirstPick = R"JS(
const bar = document.querySelector("[data-testid=timer-bar]");
await ui.pick(await ui.until("the ticket field", () => ui.field("Ticket", bar)), "PROJ-7");
return true;
)JS";

constexpr const char* kFirstStart = R"JS(
const running = () => document.querySelector("[data-testid=running-time]");
for (let i = 0; i < 6 && !running(); i++) {
  const b = await ui.until("an enabled Start", () => {
    const b = document.querySelector("[data-testid=start-stop]");
    return b && !b.disabled && b.textContent.includes("Start") && b;
  });
  if (!running()) ui.click(b);
  for (let j = 0; j < 30 && !running(); j++) await ui.sleep(100);
}
await ui.until("the running time", running);
await ui.bridge.invoke("update_timer_start", { startedAtMs: Date.now() - 50 * 60000 });
return await ui.until("the moved start", () => {
  const shown = running()?.textContent ?? "";
  return shown.includes("50:") && shown;
});
)JS";

constexpr const char* kFirstStop = R"JS(
ui.click(document.querySelector("[data-testid=start-stop]"));
await ui.until("the stop", () => !document.querySelector("[data-testid=running-time]"));
return (await ui.bridge.invoke("get_recent_issues", { limit: 5 })).map((i) => i.issueKey);
)JS";

// In the popover: the recent issue pressed, its start moved back 20 minutes, Stop pressed.
constexpr const char* kPopoverTimer = R"JS(
const row = await ui.until("the recent row", () =>
  [...document.querySelectorAll('section[aria-label="Recent"] button')].find((b) => b.textContent.startsWith("PROJ-7")));
ui.click(row);
await ui.until("the running card", () => document.querySelector('[data-testid="elapsed"]'));
await ui.bridge.invoke("update_timer_start", { startedAtMs: Date.now() - 20 * 60000 });
await ui.until("the moved start", () => document.querySelector('[data-testid="elapsed"]')?.textContent.startsWith("00:20"));
return true;
)JS";

// Stop pressed, the saved notice seen, the popover put away with Escape.
constexpr const char* kPopoverStop = R"JS(
await ui.press("Stop timer");
await ui.until("the saved notice", () => ui.text("Worklog saved"));
const escape = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
window.dispatchEvent(escape);
return escape.defaultPrevented;
)JS";

// The Time Log lists both worklogs; the popover's one gets 15 minutes typed as its duration.
constexpr const char* kTimeLog = R"JS(
await ui.press("Time Log", ui.sideNav());
const rows = () => [...document.querySelectorAll("[data-entry-id]")].filter(ui.shown);
await ui.until("two rows", () => rows().length === 2);
const durations = rows().map((r) => ui.field("Duration", r)?.value);
const row = rows().find((r) => ui.field("Duration", r)?.value.startsWith("20"));
if (!row) return { durations };
const duration = ui.field("Duration", row);
ui.fill(duration, "15m");
ui.key(duration, "Enter");
await ui.until("the update", () => ui.text("Time log updated"));
return { durations, edited: ui.field("Duration", row).value };
)JS";

// A press on a free stretch of the day timeline opens the manual entry with it; the issue picked,
// the entry saved. Answers the proposed times.
constexpr const char* kFillGap = R"JS(
const canvas = await ui.until("the day timeline", () => document.querySelector("[data-testid=day-timeline] canvas"));
canvas.scrollIntoView({ block: "center" });
await ui.sleep(300);
const box = canvas.getBoundingClientRect();
const day = new Date(); day.setHours(0, 0, 0, 0);
const at = (h, m = 0) => day.getTime() + (h * 60 + m) * 60000;
const start = Math.min(at(5, 30), Date.now() - 30 * 60000);
const end = at(22);
const x = box.left + ((at(8) - start) / (end - start)) * box.width;
const y = box.top + 20;
const pointer = (type) => canvas.dispatchEvent(new PointerEvent(type, {
  bubbles: true, cancelable: true, clientX: x, clientY: y, pointerId: 1, pointerType: "mouse", button: 0,
  buttons: type === "pointerup" ? 0 : 1, isPrimary: true }));
pointer("pointermove");
await ui.sleep(200);
pointer("pointerdown");
pointer("pointerup");
const panel = await ui.until("the manual entry", () => document.querySelector("[data-fill-gap-drawer]"));
await ui.until("the panel's ticket field", () => ui.field("Ticket", panel));
const times = { start: ui.field("Start time", panel)?.value, end: ui.field("End time", panel)?.value };
await ui.pick(ui.field("Ticket", panel), "PROJ-7");
await ui.press("Save entry", panel);
await ui.until("the third row", () => [...document.querySelectorAll("[data-entry-id]")].filter(ui.shown).length === 3);
return times;
)JS";

constexpr const char* kExport = R"JS(
await ui.press("Reports", ui.sideNav());
const seen = [];
const failed = [];
const unlisten = await ui.bridge.listen("download-finished", (p) => seen.push(p));
await ui.bridge.listen("download-failed", (p) => failed.push(p));
await ui.until("the report's total", () => document.querySelector('[aria-label="Total time"]'));
await ui.press("Export XLSX");
await ui.until("the download", () => seen.length + failed.length > 0, 20000);
if (typeof unlisten === "function") unlisten();
return { seen, failed };
)JS";

// Settings' daily goal moved to 6 hours; Goals shows it.
constexpr const char* kGoal = R"JS(
await ui.press("Settings", ui.sideNav());
const nav = await ui.until("the sections", () => document.querySelector('[aria-label="Settings sections"]'));
await ui.press("Goals", nav);
const shownSection = () => document.querySelector('[data-slide-view="goals"][aria-hidden="false"]');
const slider = await ui.until("the slider", () => shownSection()?.querySelector('input[type=range]'));
ui.fill(slider, "6");
await ui.until("the goal in the core", async () => (await ui.bridge.invoke("get_daily_goal")) === 6);
const settingsShows = shownSection().querySelector("[data-goal-hours]")?.textContent;
await ui.press("Goals", ui.sideNav());
const today = await ui.until("the goal in Goals", () =>
  [...document.querySelectorAll('[aria-label="Today"]')].find((c) => ui.shown(c) && c.innerText.includes("goal: 6h")));
return { settingsShows, goals: today.innerText };
)JS";

constexpr const char* kTimerState = R"JS(
return await window.__QUILLO_BRIDGE__.invoke("get_timer_state");
)JS";

// After the second start: the session (no sign-in screen, the shell) and the running timer.
constexpr const char* kRestored = R"JS(
await ui.until("the shell", () => document.querySelector("[data-testid=app-shell]"), 15000);
const running = await ui.until("the running time", () => document.querySelector("[data-testid=running-time]"));
const bar = document.querySelector("[data-testid=timer-bar]");
const issueShown = await ui.until("the running issue in the timer bar", () => bar.innerText.includes("PROJ-7")).catch(() => false);
// The shared timer row (last written when the first timer stopped, before this one started) has
// been read by now; it must not end the timer.
await ui.sleep(1500);
return {
  issueShown,
  signIn: !!ui.field("Password"),
  wizard: ui.step(),
  running: running.textContent,
  state: await ui.bridge.invoke("get_timer_state"),
};
)JS";

std::string script(const std::string& body,
                   const std::vector<std::pair<std::string, std::string>>& values = {}) {
  std::string head = kUi;
  for (const auto& [name, value] : values) head += "const " + name + " = " + json(value).dump() + ";\n";
  return head + body;
}

// The Details sheet's rows of an exported workbook, read with the front end's own writer.
json workbook_rows(const fs::path& file) {
  const std::string command =
      "node -e '"
      "const E = require(process.argv[1] + \"/node_modules/exceljs\");"
      "const b = new E.Workbook();"
      "b.xlsx.readFile(process.argv[2]).then(() => {"
      "  const rows = [];"
      "  b.getWorksheet(\"Details\").eachRow((r) => rows.push(r.values.slice(1)));"
      "  console.log(JSON.stringify(rows));"
      "});' '" +
      std::string(QUILLO_TEST_FRONTEND_FOLDER) + "' '" + file.string() + "'";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  return json::parse(out, nullptr, false);
}

// A zone whose local time is early afternoon now, so that the day holds free hours before the
// timers of the journey whenever it runs.
void afternoon_zone() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  int offset = 13 - utc.tm_hour;  // hours east of UTC
  if (offset > 14) offset -= 24;
  if (offset < -12) offset += 24;
  // The Etc zones name the offset with the opposite sign.
  const std::string zone =
      offset == 0 ? "Etc/UTC"
                  : "Etc/GMT" + std::string(offset > 0 ? "-" : "+") + std::to_string(std::abs(offset));
  ::setenv("TZ", zone.c_str(), 1);
  ::tzset();
}

void save(Driver& d, const std::string& label, const std::string& name) {
  const fs::path png = artefacts_folder() / "journey" / (name + ".png");
  EXPECT_TRUE(d.snapshot(label, png)) << png;
}

// Clicks a row of the tray icon's menu, as a panel does.
void click_tray(NotifierWatcher& watcher, const NotifierItem& item, const std::string& label) {
  std::vector<NotifierMenuRow> rows;
  ASSERT_TRUE(wait_until(
      [&] {
        auto read = watcher.menu(item);
        if (read) rows = *read;
        return row_id(rows, label) >= 0;
      },
      kProgramAnswer))
      << "no menu row " << label;
  ASSERT_TRUE(watcher.click(item, row_id(rows, label)));
}

// Presses Control+Q in the main window, as a person quits from the keyboard.
void quit_from_the_keyboard(Driver& d) {
  (void)d.app().post_to_main([](platform::App) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
      const char* title = gtk_window_get_title(GTK_WINDOW(w->data));
      if (title && std::string_view(title) == "Quillo")
        (void)gtk_accel_groups_activate(G_OBJECT(w->data), GDK_KEY_q, GDK_CONTROL_MASK);
    }
    g_list_free(windows);
  });
}

// The journey's second start: this test program again, in the same home and session bus.
int start_again(const std::string& backend_url) {
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=JourneyOnADisplay.second_start*";
  std::vector<char*> argv{self.data(), filter.data(), nullptr};
  ::setenv(kSecondStart, backend_url.c_str(), 1);
  pid_t pid = 0;
  if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  ::unsetenv(kSecondStart);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(JourneyOnADisplay, a_day_from_an_empty_home_to_the_next_start) {
  if (!display_ready()) GTEST_SKIP() << "no display (run under xvfb-run)";
  if (std::getenv(kSecondStart)) GTEST_SKIP() << "the second start runs the other test";
  afternoon_zone();
  fakes::FakeJira jira;
  jira.seed_issue(fakes::make_issue(kIssueId, "PROJ-7", "Write the report"));
  jira.seed_issue(fakes::make_issue("10008", "PROJ-8", "Plan the review"));
  jira.start();
  ProgramHome home(jira, false);
  auto backend = FakeBackendProgram::start();
  ASSERT_TRUE(backend) << backend.error();
  auto watcher = NotifierWatcher::start();
  ASSERT_TRUE(watcher) << watcher.error();
  fs::create_directories(artefacts_folder() / "journey");
  const std::string otp = (*backend)->state().value("otp", "");

  json exported;
  json gap;
  const int code = run_program(
      [&](Driver& d) {
        struct Ender {
          platform::App app;
          bool quit = false;
          ~Ender() {
            if (!quit) (void)app.exit(1);
          }
        } ender{d.app()};
        auto run = [&](const std::string& label, const std::string& body,
                       const std::vector<std::pair<std::string, std::string>>& values = {}) {
          auto answer = d.eval(label, script(body, values));
          EXPECT_TRUE(answer) << answer.error();
          return answer ? *answer : json();
        };

        ASSERT_TRUE(d.page_painted("main"));
        EXPECT_EQ(run("main", "return !!(await ui.until('the sign-in', () => ui.button('Create one')));"),
                  true);
        save(d, "main", "01-sign-in");
        EXPECT_EQ(run("main", kRegister, {{"OTP", otp}}), "credentials-type");
        save(d, "main", "02-wizard");
        EXPECT_EQ(run("main", kWizard, {{"JIRA", jira.base_url()}}), 2);
        ASSERT_TRUE(d.page_painted("main"));
        save(d, "main", "03-main-window");

        EXPECT_EQ(run("main", kFirstPick), true);
        EXPECT_TRUE(run("main", kFirstStart).is_string());
        save(d, "main", "04-timer-bar-running");
        EXPECT_EQ(run("main", kFirstStop), json::array({"PROJ-7"}));
        ASSERT_TRUE(wait_until([&] { return jira.worklogs(kIssueId).size() == 1; }, kProgramAnswer));

        auto item = (*watcher)->wait_for_item(kProgramAnswer);
        ASSERT_TRUE(item) << item.error();
        click_tray(**watcher, *item, "Show timer");
        ASSERT_TRUE(wait_until([&] { return d.visible("tray-popover"); }, kProgramAnswer))
            << "the popover did not open";
        ASSERT_TRUE(d.page_painted("tray-popover"));
        EXPECT_EQ(run("tray-popover", kPopoverTimer), true);
        save(d, "tray-popover", "05-popover-running");
        EXPECT_EQ(run("tray-popover", kPopoverStop), true);
        ASSERT_TRUE(wait_until([&] { return jira.worklogs(kIssueId).size() == 2; }, kProgramAnswer));
        EXPECT_TRUE(wait_until([&] { return !d.visible("tray-popover"); }, kProgramAnswer))
            << "Escape did not hide it";

        auto log = run("main", kTimeLog);
        EXPECT_EQ(log["edited"], "15m") << log.dump();
        ASSERT_TRUE(
            wait_until([&] { return jira.request_count(Route::UpdateWorklog) == 1; }, kProgramAnswer));
        save(d, "main", "06-time-log");

        gap = run("main", kFillGap);
        EXPECT_TRUE(gap.is_object() && gap["start"].is_string()) << gap.dump();
        ASSERT_TRUE(wait_until([&] { return jira.worklogs(kIssueId).size() == 3; }, kProgramAnswer));
        save(d, "main", "07-gap-filled");

        exported = run("main", kExport);
        save(d, "main", "08-reports");

        auto goal = run("main", kGoal);
        EXPECT_EQ(goal["settingsShows"], "6h") << goal.dump();
        save(d, "main", "09-goals");

        // A timer that runs over the restart, started from the popover's recent row again.
        click_tray(**watcher, *item, "Show timer");
        ASSERT_TRUE(wait_until([&] { return d.visible("tray-popover"); }, kProgramAnswer));
        EXPECT_EQ(run("tray-popover", kPopoverTimer), true);
        auto state = d.eval("main", kTimerState);
        ASSERT_TRUE(state) << state.error();
        EXPECT_EQ((*state)["isRunning"], true) << state->dump();

        // The application menu's quit (Control+Q) ends the loop directly: the timer stays stored.
        quit_from_the_keyboard(d);
        ender.quit = true;
      },
      (*backend)->page_script());
  EXPECT_EQ(code, 0);

  // The export: the day's three worklogs, one row each.
  ASSERT_TRUE(exported.is_object()) << exported.dump();
  EXPECT_EQ(exported["failed"], json::array()) << exported.dump();
  if (!exported["seen"].empty()) {
    auto rows = workbook_rows(exported["seen"][0]["path"].get<std::string>());
    ASSERT_TRUE(rows.is_array()) << rows.dump();
    ASSERT_EQ(rows.size(), 4u) << rows.dump();
    EXPECT_EQ(rows[0][1], "Issues");
    for (std::size_t i = 1; i < rows.size(); i++)
      EXPECT_EQ(rows[i][1], "PROJ-7: Write the report") << rows.dump();
  }

  // The account and its goal in the backend; the connection kept with the account.
  auto state = (*backend)->state();
  ASSERT_TRUE(state.is_object());
  ASSERT_EQ(state["accounts"].size(), 1u) << state.dump();
  EXPECT_EQ(state["accounts"][0]["email"], kEmail);
  const std::string user = state["accounts"][0]["id"];
  EXPECT_EQ(state["vault"][user]["atlassian_url"], jira.base_url()) << state.dump();
  bool goal_stored = false;
  for (const auto& row : state["tables"]["goals"]) goal_stored |= row.value("daily_hours", 0.0) == 6.0;
  EXPECT_TRUE(goal_stored) << state["tables"]["goals"].dump();

  // The second start hosts its own tray icon.
  watcher->reset();
  EXPECT_EQ(start_again((*backend)->url()), 0) << "the second start failed (its output above)";

  // Every Jira write once: four worklogs created (the last by the tray's Quit of the timer that
  // ran over the restart), one changed, none deleted.
  EXPECT_EQ(jira.request_count(Route::AddWorklog), 4u);
  EXPECT_EQ(jira.request_count(Route::UpdateWorklog), 1u);
  EXPECT_EQ(jira.request_count(Route::DeleteWorklog), 0u);
  auto worklogs = jira.worklogs(kIssueId);
  ASSERT_EQ(worklogs.size(), 4u);
  EXPECT_NEAR(static_cast<double>(worklogs[0].time_spent_seconds), 50 * 60, 5);
  EXPECT_EQ(worklogs[1].time_spent_seconds, 15u * 60);
  // The filled stretch is the worklog of the times the panel proposed.
  auto minutes = [](const json& hhmm) {
    const std::string t = hhmm.is_string() ? hhmm.get<std::string>() : "00:00";
    return std::stoi(t.substr(0, 2)) * 60 + std::stoi(t.substr(3, 2));
  };
  EXPECT_EQ(static_cast<int>(worklogs[2].time_spent_seconds),
            (minutes(gap["end"]) - minutes(gap["start"])) * 60)
      << gap.dump();
  EXPECT_GE(worklogs[3].time_spent_seconds, 20u * 60);
  EXPECT_LT(worklogs[3].time_spent_seconds, 25u * 60);
}

// The journey's second start (run by the test above in a process of its own): the session and
// the running timer are there again; Quit from the tray stops the timer with save and ends.
TEST(JourneyOnADisplay, second_start_finds_the_session_and_the_running_timer) {
  const char* backend_url = std::getenv(kSecondStart);
  if (!backend_url) GTEST_SKIP() << "started by the journey only";
  auto watcher = NotifierWatcher::start();
  ASSERT_TRUE(watcher) << watcher.error();
  json restored;
  bool quit = false;
  const int code = run_program(
      [&](Driver& d) {
        struct Ender {
          platform::App app;
          bool& quit;
          ~Ender() {
            if (!quit) (void)app.exit(1);
          }
        } ender{d.app(), quit};
        ASSERT_TRUE(d.page_painted("main"));
        auto answer = d.eval("main", script(kRestored));
        ASSERT_TRUE(answer) << answer.error();
        restored = *answer;
        save(d, "main", "10-second-start");
        auto item = (*watcher)->wait_for_item(kProgramAnswer);
        ASSERT_TRUE(item) << item.error();
        click_tray(**watcher, *item, "Quit");
        quit = true;
      },
      backend_page_script(backend_url));
  EXPECT_TRUE(quit);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(restored["signIn"], false) << restored.dump();
  EXPECT_TRUE(restored["wizard"].is_null()) << restored.dump();
  EXPECT_EQ(restored["state"]["isRunning"], true) << restored.dump();
  EXPECT_EQ(restored["state"]["issueKey"], "PROJ-7") << restored.dump();
  EXPECT_EQ(restored["issueShown"], true) << restored.dump();
  EXPECT_TRUE(restored["running"].is_string() && restored["running"].get<std::string>().starts_with("00:2"))
      << restored.dump();
}

}  // namespace
}  // namespace quillo::testing
