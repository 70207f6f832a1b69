// The GTK desktop on a real (virtual) display: the main window shows the embedded
// page, a close request reaches the window-event handler, and a page drives a
// round trip through the bridge; the pages' web process collects its garbage in
// full, when asked and on its own; a page whose web process ends loads again.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/app_context.h"
#include "desktop/bridge.h"
#include "desktop/gtk/gtk_desktop.h"
#include "glib_every.h"
#include "pictures.h"
#include "platform/runtime.h"
#include "test_support.h"

namespace quillo::desktop::gtk {
namespace {

namespace fs = std::filesystem;

using testing::varied_share;

constexpr const char* kRoundTrip = R"JS(
(async () => {
  const b = window.__QUILLO_BRIDGE__;
  const seen = [];
  b.listen("worklog-saved", (p) => seen.push(p));
  const before = await b.invoke("get_timer_state");
  await b.invoke("start_timer", { issueKey: "PROJ-7" });
  const running = await b.invoke("get_timer_state");
  const stopped = await b.invoke("stop_timer");
  for (let i = 0; i < 100 && seen.length === 0; i++) await new Promise((r) => setTimeout(r, 20));
  let refused = null;
  try { await b.invoke("plugin:nothing|here"); } catch (e) { refused = String(e); }
  await b.invoke("report", { before, running, stopped, seen, refused, origin: location.origin });
})().catch((e) => window.__QUILLO_BRIDGE__.invoke("report", { error: String(e) }));
)JS";

using testing::every;

// The GTK desktop of the embedded pages with its application handle and command bridge.
struct OnTheDisplay {
  std::shared_ptr<GtkDesktop> desktop;
  std::shared_ptr<platform::ThreadPoolRunner> runner;
  App app;
  std::shared_ptr<Bridge> bridge;

  static std::expected<OnTheDisplay, std::string> make(const AppContext& context, const GtkOptions& options) {
    auto made = make_gtk_desktop(context, options);
    if (!made) return std::unexpected(made.error());
    auto runner = std::make_shared<platform::ThreadPoolRunner>(2);
    App app(platform::App::Parts{(*made)->backend(), runner, nullptr, nullptr, *made});
    Bridge::Options bridge_options;
    bridge_options.permissions = context.permissions;
    for (const auto& w : context.windows) bridge_options.windows.insert(w.label);
    auto bridge = std::make_shared<Bridge>(app, bridge_options);
    return OnTheDisplay{*made, runner, app, bridge};
  }
};

TEST(GtkDesktopOnADisplay, shows_the_page_hides_on_close_and_carries_a_bridge_round_trip) {
  if (!display_available()) GTEST_SKIP() << "no display (run under xvfb-run)";
  const fs::path artefacts = QUILLO_TEST_ARTEFACTS;
  fs::create_directories(artefacts);
  const fs::path home = fs::temp_directory_path() / ("quillo-gtk-" + std::to_string(::getpid()));
  fs::create_directories(home);

  AppContext context = build_app_context();
  GtkOptions gtk_options;
  gtk_options.web_data_folder = home / "webview";
  gtk_options.icon_folder = home / "icons";
  auto made = OnTheDisplay::make(context, gtk_options);
  ASSERT_TRUE(made) << made.error();
  auto [desktop, runner, app, bridge] = *made;
  std::mutex mutex;
  std::vector<std::string> calls;
  std::optional<Json> report;
  bool running = false;
  bridge->set_invoke_handler([&](const Invocation& call, const Reply& reply) {
    std::lock_guard lock(mutex);
    calls.push_back(call.command);
    if (call.command == "get_timer_state") {
      reply.ok(Json{{"isRunning", running}});
    } else if (call.command == "start_timer") {
      running = true;
      reply.ok(nullptr);
    } else if (call.command == "stop_timer") {
      running = false;
      (void)call.app.emit("worklog-saved", Json{{"issueKey", "PROJ-7"}});
      reply.ok(Json{{"worklogId", "w-1"}});
    } else if (call.command == "report") {
      report = call.args;
      reply.ok(nullptr);
    } else {
      reply.ok(nullptr);
    }
    return true;
  });
  std::vector<std::string> closes;
  desktop->set_window_event_handler([&](App, Window& window, const WindowEvent& event) {
    if (event.kind != WindowEventKind::close_requested) return CloseVerdict::allow;
    closes.push_back(window.label());
    (void)window.hide();
    return CloseVerdict::prevent;
  });
  ASSERT_TRUE(desktop->attach(app, bridge));

  bool hidden_at_start = false;
  bool snapshot_written = false;
  std::optional<PhysicalPosition> position;
  bool visible_after_close = true;
  bool visible_before_close = false;
  const fs::path png = artefacts / "gtk-main-window.png";

  auto outcome = desktop->run(app, [&](App handle, const RunEvent& event) {
    if (event.kind != RunEventKind::ready) return;
    auto main = handle.window("main");
    hidden_at_start =
        !main->is_visible().value_or(true) && !handle.window("tray-popover")->is_visible().value_or(true);
    (void)main->show();
    (void)main->center();
    (void)main->set_focus();
    // Asks every 100 ms whether the page has loaded and painted its front end;
    // then looks at it and drives it.
    auto asking = std::make_shared<bool>(false);
    auto painted = std::make_shared<bool>(false);
    every(100, [&, handle, asking, painted] {
      if (*painted) return false;
      if (*asking) return true;
      *asking = true;
      desktop->evaluate(
          "main", testing::kPagePaintedScript,
          [&, handle, asking, painted](std::expected<std::string, std::string> seen) {
            *asking = false;
            if (*painted || !seen || *seen != "true") return;
            *painted = true;
            position = handle.window("main")->outer_position().value_or(PhysicalPosition{-1, -1});
            desktop->snapshot("main", png, [&](bool written) {
              snapshot_written = written;
              desktop->run_script("main", kRoundTrip);
            });
          });
      return true;
    });
    // Waits for the page's report (at most 15 s), then closes the window and ends.
    every(50, [&, handle, waited = 0]() mutable {
      waited += 50;
      bool done;
      {
        std::lock_guard lock(mutex);
        done = report.has_value();
      }
      if (!done && waited < 15000) return true;
      auto w = handle.window("main");
      visible_before_close = w->is_visible().value_or(false);
      (void)w->close();
      visible_after_close = w->is_visible().value_or(true);
      (void)handle.exit(0);
      return false;
    });
  });

  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_TRUE(hidden_at_start);
  ASSERT_TRUE(snapshot_written);
  EXPECT_GT(varied_share(png), 0.001) << "the page painted nothing: " << png;
  ASSERT_TRUE(position);
  // Centred on the 1280 x 800 screen (the window is 1100 x 720).
  EXPECT_NEAR(position->x, 90, 2);
  EXPECT_NEAR(position->y, 40, 2);
  ASSERT_TRUE(report) << "the page did not report";
  EXPECT_FALSE(report->contains("error")) << report->dump();
  EXPECT_EQ((*report)["before"], Json({{"isRunning", false}}));
  EXPECT_EQ((*report)["running"], Json({{"isRunning", true}}));
  EXPECT_EQ((*report)["stopped"], Json({{"worklogId", "w-1"}}));
  EXPECT_EQ((*report)["seen"], Json::array({Json{{"issueKey", "PROJ-7"}}}));
  EXPECT_EQ((*report)["origin"], "quillo://localhost");
  EXPECT_TRUE((*report)["refused"].is_string()) << report->dump();
  EXPECT_TRUE(visible_before_close);
  EXPECT_FALSE(visible_after_close);
  EXPECT_EQ(closes, std::vector<std::string>{"main"});
  runner->join();
  std::error_code ec;
  fs::remove_all(home, ec);
}

// The page's own task makes objects and counts their ends (an object the script of evaluate()
// makes stays reachable from what WebKit keeps of that call); another task drops them. The
// collector scans the stack conservatively and may keep one or two: the objects are held in ten
// lists of their own, so that a stale word keeps a tenth of them at most, not all.
constexpr int kWatched = 100;
constexpr const char* kMakeWatchedObjects = R"JS(
  globalThis.__freed = 0;
  globalThis.__watch = new FinalizationRegistry(() => { globalThis.__freed++; });
  setTimeout(() => {
    for (let list = 0; list < 10; list++) {
      const kept = (globalThis["__kept" + list] = []);
      for (let i = 0; i < 10; i++) {
        const o = { payload: new Array(100).fill(i) };
        kept.push(o);
        globalThis.__watch.register(o, i);
      }
    }
  }, 0);
  await new Promise((r) => setTimeout(r, 50));
  return true;
)JS";
constexpr const char* kDropWatchedObjects = R"JS(
  await new Promise((r) => setTimeout(() => {
    for (let list = 0; list < 10; list++) delete globalThis["__kept" + list];
    r();
  }, 0));
  return true;
)JS";
// The page at work: it calls the core five times a second until it rests again.
constexpr const char* kStartWorking = R"JS(
  globalThis.__working = setInterval(() => window.__QUILLO_BRIDGE__.invoke("ping").catch(() => {}), 200);
  return true;
)JS";
constexpr const char* kRest = "clearInterval(globalThis.__working); return true;";
// The registry's clean-up runs in a task after the collection that freed them.
constexpr const char* kWatchedObjectsFreed = R"JS(
  // Finalizers run some time after the collection: on a loaded machine, seconds.
  for (let i = 0; i < 100 && globalThis.__freed < 90; i++) await new Promise((r) => setTimeout(r, 50));
  return globalThis.__freed;
)JS";

// An object that survived one full collection is old: the engine's frequent young-generation
// collections leave it alone once it becomes garbage, only a full one frees it. The desktop asks
// on its own once a period while the pages work; hidden pages at rest make no garbage, and are
// left alone.
TEST(GtkDesktopOnADisplay, the_pages_collect_their_old_garbage_in_full_when_asked_and_on_their_own) {
  if (!display_available()) GTEST_SKIP() << "no display (run under xvfb-run)";
  const fs::path home = fs::temp_directory_path() / ("quillo-gtk-gc-" + std::to_string(::getpid()));
  fs::create_directories(home);
  AppContext context = build_app_context();
  GtkOptions gtk_options;
  gtk_options.web_data_folder = home / "webview";
  gtk_options.icon_folder = home / "icons";
  gtk_options.web_extension_folder = QUILLO_TEST_WEB_EXTENSIONS;
  gtk_options.collect_garbage_every = std::chrono::seconds(1);
  auto made = OnTheDisplay::make(context, gtk_options);
  ASSERT_TRUE(made) << made.error();
  auto [desktop, runner, app, bridge] = *made;
  bridge->set_invoke_handler([](const Invocation&, const Reply& reply) {
    reply.ok(nullptr);
    return true;
  });
  ASSERT_TRUE(desktop->attach(app, bridge));

  using Answer = std::expected<std::string, std::string>;
  std::vector<std::string> steps;
  int asked_at_start = -1;
  int on_their_own = -1;
  int at_rest = -1;
  auto outcome = desktop->run(app, [&](App handle, const RunEvent& event) {
    if (event.kind != RunEventKind::ready) return;
    auto end = [handle]() mutable { (void)handle.exit(0); };
    auto ready = std::make_shared<bool>(false);
    auto asking = std::make_shared<bool>(false);
    // Waits for the page, then: make an object, collect (it becomes old), drop it, collect
    // (it is freed), and then count the collections that come without being asked.
    every(100, [&, end, ready, asking, waited = 0]() mutable {
      if (*ready) return false;
      if ((waited += 100) > 15000) {
        end();
        return false;
      }
      if (*asking) return true;
      *asking = true;
      desktop->evaluate("main", kMakeWatchedObjects, [&, end, ready, asking](Answer made_it) mutable {
        *asking = false;
        if (*ready || !made_it || *made_it != "true") return;
        *ready = true;
        desktop->collect_garbage([&, end](bool full) mutable {
          steps.push_back(full ? "full" : "not full");
          desktop->evaluate("main", kDropWatchedObjects, [&, end](Answer) mutable {
            // The engine scans the stack conservatively: a stale word there can keep the dropped
            // objects alive through one collection, so a collection that freed them too few is
            // asked again, at most three times.
            auto collect_and_count = std::make_shared<std::function<void(int)>>();
            *collect_and_count = [&, end, collect_and_count](int tries) mutable {
              desktop->collect_garbage([&, end, collect_and_count, tries](bool) mutable {
                desktop->evaluate(
                    "main", kWatchedObjectsFreed, [&, end, collect_and_count, tries](Answer freed) mutable {
                      const int count = freed ? std::atoi(freed->c_str()) : 0;
                      if (count < kWatched - 10 && tries < 3) return (*collect_and_count)(tries + 1);
                      steps.push_back(count >= kWatched - 10 ? "freed"
                                                             : std::to_string(count) + " of 100 freed");
                      asked_at_start = desktop->full_collections();
                      desktop->evaluate("main", kStartWorking, [&, end](Answer) mutable {
                        every(3500, [&, end]() mutable {
                          on_their_own = desktop->full_collections() - asked_at_start;
                          desktop->evaluate("main", kRest, [&, end](Answer) mutable {
                            const int resting_from = desktop->full_collections();
                            every(3500, [&, end, resting_from]() mutable {
                              at_rest = desktop->full_collections() - resting_from;
                              end();
                              return false;
                            });
                          });
                          return false;
                        });
                      });
                      *collect_and_count = nullptr;
                    });
              });
            };
            (*collect_and_count)(1);
          });
        });
      });
      return true;
    });
  });
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(steps, (std::vector<std::string>{"full", "freed"}));
  EXPECT_GE(asked_at_start, 2);
  // One a second, each after two quiet seconds (no input comes under Xvfb).
  EXPECT_GE(on_their_own, 2) << "the web process was not asked to collect on its own";
  // At most the one that follows the page's last call.
  EXPECT_GE(at_rest, 0);
  EXPECT_LE(at_rest, 1) << "the hidden page at rest was collected again and again";
  runner->join();
  std::error_code ec;
  fs::remove_all(home, ec);
}

// The running web processes this test process started.
std::vector<pid_t> web_processes() {
  std::vector<pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    const auto open = line.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    int parent = 0;
    char state = 0;
    std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent);
    // A killed process stays listed, as a zombie, until WebKit reaps it: it no longer runs.
    if (state != 'Z' && state != 'X' && parent == ::getpid() &&
        line.substr(open + 1, close - open - 1) == "WebKitWebProces")
      out.push_back(std::stoi(name));
  }
  return out;
}

TEST(GtkDesktopOnADisplay, a_page_whose_web_process_ends_loads_again_in_a_new_one) {
  if (!display_available()) GTEST_SKIP() << "no display (run under xvfb-run)";
  const fs::path home = fs::temp_directory_path() / ("quillo-gtk-crash-" + std::to_string(::getpid()));
  fs::create_directories(home);
  AppContext context = build_app_context();
  GtkOptions gtk_options;
  gtk_options.web_data_folder = home / "webview";
  gtk_options.icon_folder = home / "icons";
  auto made = OnTheDisplay::make(context, gtk_options);
  ASSERT_TRUE(made) << made.error();
  auto [desktop, runner, app, bridge] = *made;
  bridge->set_invoke_handler([](const Invocation&, const Reply& reply) {
    reply.ok(nullptr);
    return true;
  });
  ASSERT_TRUE(desktop->attach(app, bridge));

  using Answer = std::expected<std::string, std::string>;
  std::vector<pid_t> ended;
  std::vector<pid_t> after;
  std::string reloaded;
  auto outcome = desktop->run(app, [&](App handle, const RunEvent& event) {
    if (event.kind != RunEventKind::ready) return;
    auto end = [handle]() mutable { (void)handle.exit(0); };
    auto asking = std::make_shared<bool>(false);
    // The page marks itself once loaded; its web process is then killed, and the page is
    // loaded again when it answers without the mark.
    every(100, [&, end, asking, waited = 0]() mutable {
      if ((waited += 100) > 30000) {
        end();
        return false;
      }
      if (*asking) return true;
      *asking = true;
      const bool killed = !ended.empty();
      desktop->evaluate(
          "main",
          // A script sent before the new process has the page runs in an empty one: wait for the page.
          killed ? "return document.readyState === 'complete' && location.protocol === 'quillo:' && "
                   "globalThis.__marked === undefined ? location.href : '';"
                 : "if (document.readyState !== 'complete') return ''; globalThis.__marked = true; return "
                   "'marked';",
          [&, end, asking, killed](Answer answer) mutable {
            *asking = false;
            if (!answer || *answer == "\"\"") return;
            if (!killed) {
              ended = web_processes();
              for (pid_t pid : ended) ::kill(pid, SIGKILL);
              return;
            }
            if (!reloaded.empty()) return;
            reloaded = *answer;
            after = web_processes();
            end();
          });
      return true;
    });
  });
  EXPECT_EQ(outcome.exit_code, 0);
  ASSERT_EQ(ended.size(), 1u) << "one web process runs the page";
  EXPECT_EQ(reloaded, "\"quillo://localhost/index.html\"") << "the page did not load again";
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NE(after[0], ended[0]);
  runner->join();
  std::error_code ec;
  fs::remove_all(home, ec);
}

}  // namespace
}  // namespace quillo::desktop::gtk
