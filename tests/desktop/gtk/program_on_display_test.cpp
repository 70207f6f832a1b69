// The whole program on a (virtual) display: the shell's start-up with the real
// dispatcher, store and GTK desktop, a fake Jira configured, driven from a thread
// of the test through the pages of its web views, its tray menu over D-Bus and
// its windows. One program start per test process (ctest runs each test in a
// process of its own under Xvfb and a session bus of its own).
#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/gtk/gtk_desktop.h"
#include "fake_jira.h"
#include "notifier_watcher.h"
#include "pictures.h"
#include "platform/app.h"
#include "shell/startup.h"
#include "test_support.h"
#include "tray/tray_logic.h"
#include "tray/tray_setup.h"

namespace quillo::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using desktop::gtk::GtkDesktop;

constexpr const char* kIssueKey = "PROJ-7";
constexpr const char* kIssueId = "10007";

// A loopback port that was free a moment ago, for the program's local API.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

// The program's folders in a temporary home, the fake Jira in its config file,
// and a URL opener that records what it is asked to open.
struct ProgramHome {
  TempDir dir;
  fs::path home = dir.path() / "home";
  fs::path opened = dir.path() / "opened-urls.txt";

  explicit ProgramHome(const fakes::FakeJira& jira) {
    const fs::path config = home / ".config";
    const fs::path data = home / ".local" / "share";
    const fs::path runtime = dir.path() / "runtime";
    for (const auto& folder : {config / "hourlens", data / "applications", runtime})
      fs::create_directories(folder);
    ::chmod(runtime.c_str(), 0700);
    std::ofstream(config / "hourlens" / "config.toml")
        << "jira_base_url = \"" << jira.base_url()
        << "\"\nemail = \"me@example.com\"\napi_token = \"token-1\"\n";
    const fs::path recorder = dir.path() / "record-url";
    std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
    fs::permissions(recorder, fs::perms::owner_all);
    std::ofstream(data / "applications" / "quillo-test-opener.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << recorder.string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
    std::ofstream(config / "mimeapps.list") << "[Default Applications]\n"
                                               "x-scheme-handler/https=quillo-test-opener.desktop\n"
                                               "x-scheme-handler/http=quillo-test-opener.desktop\n";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("SENTRY_DSN", "", 1);
    ::setenv("QUILLO_API_PORT", std::to_string(free_port()).c_str(), 1);
  }

  std::vector<std::string> opened_urls() const {
    std::vector<std::string> lines;
    std::ifstream in(opened);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

// Waits until `done` holds, checking every 50 ms for at most `wait`.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds wait) {
  const auto end = std::chrono::steady_clock::now() + wait;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// Drives the running program from a thread of the test; every GTK call goes to
// the program's event loop.
class Driver {
 public:
  Driver(platform::App app, GtkDesktop* desktop, const std::atomic<bool>& ended)
      : app_(std::move(app)), desktop_(desktop), ended_(ended) {}

  platform::App& app() { return app_; }
  // Whether the program's event loop has ended.
  bool program_ended() const { return ended_.load(); }

  // Runs an async function body in a page; its value as JSON, or the error text.
  std::expected<json, std::string> eval(const std::string& label, const std::string& body) {
    auto promise = std::make_shared<std::promise<std::expected<std::string, std::string>>>();
    auto future = promise->get_future();
    (void)app_.post_to_main([this, label, body, promise](platform::App) {
      desktop_->evaluate(label, body,
                         [promise](std::expected<std::string, std::string> r) { promise->set_value(r); });
    });
    if (future.wait_for(20s) != std::future_status::ready)
      return std::unexpected(std::string("the page did not answer"));
    auto text = future.get();
    if (!text) return std::unexpected(text.error());
    return json::parse(*text, nullptr, false);
  }

  bool snapshot(const std::string& label, const fs::path& png) {
    auto promise = std::make_shared<std::promise<bool>>();
    auto future = promise->get_future();
    (void)app_.post_to_main([this, label, png, promise](platform::App) {
      desktop_->snapshot(label, png, [promise](bool written) { promise->set_value(written); });
    });
    return future.wait_for(20s) == std::future_status::ready && future.get();
  }

  // Waits until a page has loaded, painted its front end and ended its opening animations.
  bool page_painted(const std::string& label) {
    return wait_until(
        [&] {
          auto painted = eval(label, kPagePaintedScript);
          return painted && *painted == true;
        },
        20s);
  }

  bool visible(const std::string& label) {
    auto w = app_.window(label);
    return w && w->is_visible().value_or(false);
  }

 private:
  platform::App app_;
  GtkDesktop* desktop_;
  const std::atomic<bool>& ended_;
};

// Counts GTK's critical messages (a call on a widget that is gone, a wrong
// argument) while it lives.
class GtkCriticals {
 public:
  GtkCriticals() {
    handler_ = g_log_set_handler(
        "Gtk", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
        [](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer self) {
          static_cast<GtkCriticals*>(self)->count_.fetch_add(1);
          g_log_default_handler(domain, level, message, nullptr);
        },
        this);
  }
  ~GtkCriticals() { g_log_remove_handler("Gtk", handler_); }
  GtkCriticals(const GtkCriticals&) = delete;
  GtkCriticals& operator=(const GtkCriticals&) = delete;
  int count() const { return count_.load(); }

 private:
  guint handler_ = 0;
  std::atomic<int> count_ = 0;
};

// Starts the program and gives `scenario` a driver on a thread of its own once
// the program is set up; the scenario ends the program. Answers the exit code;
// GTK's critical messages during the run fail the test.
int run_program(const std::function<void(Driver&)>& scenario) {
  GtkCriticals criticals;
  std::thread driving;
  std::atomic<bool> had_desktop = false;
  std::atomic<bool> ended = false;
  char name[] = "quillo";
  char* argv[] = {name, nullptr};
  shell::RunOptions options;
  options.on_ready = [&](platform::App app, GtkDesktop* desktop) {
    if (!desktop) {
      (void)app.exit(70);
      return;
    }
    had_desktop = true;
    driving = std::thread([app, desktop, &scenario, &ended]() mutable {
      Driver driver(app, desktop, ended);
      scenario(driver);
    });
  };
  const int code = shell::run(1, argv, options);
  ended = true;
  if (driving.joinable()) driving.join();
  EXPECT_TRUE(had_desktop) << "the program did not open its windows on the display";
  EXPECT_EQ(criticals.count(), 0) << "GTK reported critical messages (above)";
  return code;
}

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

int row_id(const std::vector<NotifierMenuRow>& rows, const std::string& label) {
  for (const auto& row : rows)
    if (row.label == label) return row.id;
  return -1;
}

const fs::path kArtefacts = QUILLO_TEST_ARTEFACTS;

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

bool display_ready() {
  if (!desktop::gtk::display_available()) return false;
  return true;
}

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
    struct Ender {
      platform::App app;
      ~Ender() { (void)app.exit(0); }
    } ender{d.app()};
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
    EXPECT_GT(varied_share(png), 0.002) << "the front end painted nothing: " << png;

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
