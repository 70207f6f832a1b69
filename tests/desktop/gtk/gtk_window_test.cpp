// The GTK desktop on a real (virtual) display: the main window shows the embedded
// page, a close request reaches the window-event handler, and a page drives a
// round trip through the bridge.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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

TEST(GtkDesktopOnADisplay, ShowsThePageHidesOnCloseAndCarriesABridgeRoundTrip) {
  if (!display_available()) GTEST_SKIP() << "no display (run under xvfb-run)";
  const fs::path artefacts = QUILLO_TEST_ARTEFACTS;
  fs::create_directories(artefacts);
  const fs::path home = fs::temp_directory_path() / ("quillo-gtk-" + std::to_string(::getpid()));
  fs::create_directories(home);

  AppContext context = build_app_context();
  auto made = make_gtk_desktop(context, GtkOptions{home / "webview", home / "icons", {}, std::nullopt});
  ASSERT_TRUE(made) << made.error();
  std::shared_ptr<GtkDesktop> desktop = *made;
  auto runner = std::make_shared<platform::ThreadPoolRunner>(2);
  App app(platform::App::Parts{desktop->backend(), runner, nullptr, nullptr, desktop});

  Bridge::Options options;
  options.permissions = context.permissions;
  for (const auto& w : context.windows) options.windows.insert(w.label);
  auto bridge = std::make_shared<Bridge>(app, options);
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

}  // namespace
}  // namespace quillo::desktop::gtk
