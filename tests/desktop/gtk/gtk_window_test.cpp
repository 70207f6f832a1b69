// The GTK desktop on a real (virtual) display: the main window shows the embedded
// page, a close request reaches the window-event handler, and a page drives a
// round trip through the bridge.
#include <cairo.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "desktop/app_context.h"
#include "desktop/bridge.h"
#include "desktop/gtk/gtk_desktop.h"
#include "platform/runtime.h"

namespace quillo::desktop::gtk {
namespace {

namespace fs = std::filesystem;

// The share of pixels that differ from the top-left one; 0 for a blank picture.
double varied_share(const fs::path& png) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return 0;
  }
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  auto pixel = [&](int x, int y) {
    const unsigned char* p =
        data + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * 4;
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
  };
  const std::uint32_t first = pixel(0, 0);
  std::size_t varied = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) varied += pixel(x, y) != first;
  cairo_surface_destroy(surface);
  return width * height == 0 ? 0 : static_cast<double>(varied) / (static_cast<double>(width) * height);
}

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

TEST(GtkDesktopOnADisplay, ShowsThePageHidesOnCloseAndCarriesABridgeRoundTrip) {
  if (!display_available()) GTEST_SKIP() << "no display (run under xvfb-run)";
  const fs::path artefacts = QUILLO_TEST_ARTEFACTS;
  fs::create_directories(artefacts);
  const fs::path home = fs::temp_directory_path() / ("quillo-gtk-" + std::to_string(::getpid()));
  fs::create_directories(home);

  AppContext context = build_app_context();
  auto made = make_gtk_desktop(context, GtkOptions{home / "webview", home / "icons"});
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
    // Gives the page time to load and paint, then looks at it and drives it.
    auto steps = new std::function<void()>([&, handle] {
      position = handle.window("main")->outer_position().value_or(PhysicalPosition{-1, -1});
      desktop->snapshot("main", png, [&, handle](bool written) {
        snapshot_written = written;
        desktop->run_script("main", kRoundTrip);
      });
    });
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 1500,
        [](gpointer data) {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        steps, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    // Waits for the page's report (at most 15 s), then closes the window and ends.
    auto poll = new std::function<bool()>([&, handle, waited = 0]() mutable {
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
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 50,
        [](gpointer data) {
          return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        poll, [](gpointer data) { delete static_cast<std::function<bool()>*>(data); });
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
