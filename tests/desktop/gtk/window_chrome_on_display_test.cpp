// The main window's own chrome in the whole program on a (virtual) display: a press on the
// page's drag strip moves the window, maximising toggles, closing during setup follows the
// program's close rule, the particle field draws with software GL and the version the About
// dialog shows comes from the program. Pointer input is real X input (XTest); a window
// manager runs beside the program, since maximising is the window manager's work.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "pictures.h"
#include "program_world.h"
#include "window_manager.h"

namespace quillo::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// A strip marked as a drag region across the top of the page, with a button in it, as the
// title bar has.
constexpr const char* kDragStrip = R"JS(
const strip = document.createElement("div");
strip.setAttribute("data-drag-region", "");
strip.style.cssText = "position:fixed;left:0;right:0;top:0;height:32px;z-index:2147483647;" +
  "background:#ddd;display:flex;justify-content:flex-end";
const button = document.createElement("button");
button.textContent = "Close";
button.style.cssText = "width:28px;height:28px";
strip.appendChild(button);
document.body.appendChild(strip);
return true;
)JS";

constexpr const char* kToggleMaximize =
    R"JS(await window.__QUILLO_BRIDGE__.invoke("plugin:window|toggle_maximize"); return true;)JS";

platform::PhysicalPosition position_of(platform::Window& w) {
  return w.outer_position().value_or(platform::PhysicalPosition{-1, -1});
}

TEST(WindowChromeOnADisplay, drags_maximises_and_closes_by_the_programs_rule) {
  if (!display_ready()) GTEST_SKIP() << "no display (run under xvfb-run)";
  auto wm = WindowManager::start();
  ASSERT_TRUE(wm) << wm.error();
  fakes::FakeJira jira;
  jira.start();
  ProgramHome home(jira);
  bool closed = false;
  const int code = run_program([&](Driver& d) {
    auto main = d.app().window("main");
    if (!main || !d.page_painted("main")) {
      ADD_FAILURE() << "the main page did not paint";
      (void)d.app().exit(1);
      return;
    }
    // Ends the program if the scenario stops before its own end.
    struct Ender {
      platform::App app;
      bool armed = true;
      ~Ender() {
        if (armed) (void)app.exit(2);
      }
    } ender{d.app()};
    Pointer pointer;
    ASSERT_TRUE(pointer.ready());
    ASSERT_TRUE(d.eval("main", kDragStrip));

    // A press on the strip's button moves nothing (the window is still whole on the screen).
    auto before = position_of(*main);
    auto size = main->outer_size().value_or(platform::PhysicalSize{});
    pointer.drag(before.x + static_cast<int>(size.width) - 18, before.y + 16, -120, 60);
    std::this_thread::sleep_for(300ms);
    auto still = position_of(*main);
    EXPECT_EQ(still.x, before.x);
    EXPECT_EQ(still.y, before.y);

    // A page that asks for a move with no press held gets none: the pointer is not taken.
    ASSERT_TRUE(d.eval(
        "main", R"JS(await window.__QUILLO_BRIDGE__.invoke("plugin:window|start_dragging"); return 1;)JS"));
    pointer.move_to(before.x + 400, before.y + 300);
    pointer.move_to(before.x + 500, before.y + 350);
    std::this_thread::sleep_for(300ms);
    still = position_of(*main);
    EXPECT_EQ(still.x, before.x);
    EXPECT_EQ(still.y, before.y);

    // A press on the strip, moved 150 px right and 90 px down, takes the window along: the press
    // stays held until the window has followed, however long the page takes to answer it.
    platform::PhysicalPosition after{};
    const bool followed = pointer.drag_until(
        before.x + 200, before.y + 16, 150, 90,
        [&] {
          after = position_of(*main);
          return std::abs(after.x - before.x - 150) <= 12 && std::abs(after.y - before.y - 90) <= 12;
        },
        120s);
    EXPECT_TRUE(followed) << "the window did not follow the press: it moved by " << after.x - before.x << ", "
                          << after.y - before.y;

    // The maximise button's command toggles; so does a double press on the strip.
    ASSERT_TRUE(d.eval("main", kToggleMaximize));
    EXPECT_TRUE(wait_until([&] { return main->is_maximized().value_or(false); }, 10s)) << "not maximised";
    ASSERT_TRUE(d.eval("main", kToggleMaximize));
    EXPECT_TRUE(wait_until([&] { return !main->is_maximized().value_or(true); }, 10s)) << "still maximised";
    auto back = position_of(*main);
    pointer.move_to(back.x + 300, back.y + 16);
    pointer.button(true);
    pointer.button(false);
    pointer.button(true);
    pointer.button(false);
    EXPECT_TRUE(wait_until([&] { return main->is_maximized().value_or(false); }, 10s))
        << "a double press on the strip did not maximise";

    // Closing from the page while the setup screen shows, with no tray icon to come back by,
    // ends the program through its exit path instead of hiding its only window.
    ender.armed = false;
    closed = true;
    (void)d.eval("main", R"JS(window.__QUILLO_BRIDGE__.invoke("plugin:window|close"); return true;)JS");
    if (!wait_until([&] { return d.program_ended(); }, 10s)) (void)d.app().exit(3);
  });
  EXPECT_TRUE(closed);
  EXPECT_EQ(code, 0) << "3: the program went on after its only window closed";
}

// The particle field's drawing as built for the desktop tests (see frontend/vite.particles.config.ts).
std::string particle_script() {
  std::ifstream in(fs::path(QUILLO_PARTICLE_SCRIPT));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(WindowChromeOnADisplay, draws_the_particle_field_with_software_gl_and_reports_its_version) {
  if (!display_ready()) GTEST_SKIP() << "no display (run under xvfb-run)";
  const std::string script = particle_script();
  ASSERT_FALSE(script.empty()) << "no particle script at " << fs::path(QUILLO_PARTICLE_SCRIPT);
  fakes::FakeJira jira;
  jira.start();
  ProgramHome home(jira);
  const fs::path png = artefacts_folder() / "quillo-particle-field.png";
  fs::create_directories(png.parent_path());
  fs::remove(png);
  const int code = run_program([&](Driver& d) {
    EndsProgramAtScopeExit ender{d.app()};
    ASSERT_TRUE(d.page_painted("main")) << "the main page did not paint";

    // The version the About dialog shows is the program's.
    auto version =
        d.eval("main", R"JS(return await window.__QUILLO_BRIDGE__.invoke("plugin:app|version");)JS");
    ASSERT_TRUE(version) << version.error();
    EXPECT_EQ(*version, "1.0.9");

    auto mounted = d.eval("main", script + R"JS(;
window.__run = window.__QUILLO_PARTICLE_PAGE__.field("oru");
const gl = document.createElement("canvas").getContext("webgl");
return { drawing: window.__run.drawing, renderer: gl ? gl.getParameter(gl.RENDERER) : null };
)JS");
    ASSERT_TRUE(mounted) << mounted.error();
    EXPECT_EQ((*mounted)["drawing"], true) << "no WebGL context in the view: " << mounted->dump();
    // A loaded machine paints slowly (software GL has drawn one frame in 16 s beside other
    // tests): wait for a drawn frame, then for a picture with the particles in it.
    json frames;
    ASSERT_TRUE(wait_until(
        [&] {
          auto seen = d.eval("main", "return window.__run.frames();");
          if (seen) frames = *seen;
          return seen && frames["count"].get<int>() >= 1;
        },
        180s))
        << "the field drew no frames: " << frames.dump();
    // Particles on the white overlay: a few percent of the window, not a blank picture.
    double varied = 0;
    EXPECT_TRUE(wait_until(
        [&] {
          if (!d.snapshot("main", png)) return false;
          varied = varied_share(png);
          return varied > 0.01;
        },
        180s))
        << "the particle field drew nothing (" << varied << " of the picture varied): " << png;

    // The blow-away ends the field and resolves.
    auto blown = d.eval("main", R"JS(
const start = performance.now();
await window.__run.blowAway();
return performance.now() - start;
)JS");
    ASSERT_TRUE(blown) << blown.error();
    EXPECT_GT(blown->get<double>(), 850) << blown->dump();
    // Its exact end (0.93 s) is the front end's test; here frames may come late.
    EXPECT_LT(blown->get<double>(), 8000) << blown->dump();
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace quillo::testing
