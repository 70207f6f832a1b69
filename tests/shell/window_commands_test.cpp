/*
 * Runs the window commands against a headless desktop and checks the window records, the tray
 * record and the events they leave. On top of the base fixture, SetUp builds a desktop, puts it in
 * an app that shares the fixture's backend, runner, clock and sleeper, then attaches the two and
 * registers the states. A test calls a command with that app and reads the result back from the
 * desktop or the backend. HOME points at an empty temporary folder meanwhile and gets its earlier
 * value back in TearDown.
 */
#include "commands/window_commands.h"

#include <algorithm>
#include <cstdlib>

#include "desktop/app_context.h"
#include "desktop/headless/headless_desktop.h"
#include "desktop/main_loop.h"
#include "shell_fixture.h"

namespace quillo::shell {
namespace {

using testing::ShellFixture;

class WindowCommandsTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    // Never the user's own configuration.
    if (const char* home = std::getenv("HOME")) old_home = home;
    setenv("HOME", home_dir.path().c_str(), 1);
    desktop =
        std::make_shared<desktop::headless::HeadlessDesktop>(desktop::build_app_context().windows, loop);
    app.emplace(platform::App::Parts{test_.backend, test_.runner, test_.clock, test_.sleeper, desktop});
    desktop->attach(*app);
    register_states(*app, states_);
  }
  void TearDown() override {
    // The app goes before the base fixture is torn down, because it was built from that fixture's
    // parts.
    app.reset();
    ShellFixture::TearDown();
    if (old_home)
      setenv("HOME", old_home->c_str(), 1);
    else
      unsetenv("HOME");
  }
  std::vector<std::string> main_operations() { return desktop->window_record("main")->operations; }

  std::shared_ptr<desktop::MainLoop> loop = std::make_shared<desktop::MainLoop>();
  std::shared_ptr<desktop::headless::HeadlessDesktop> desktop;
  std::optional<platform::App> app;
  testing::TempDir home_dir;
  std::optional<std::string> old_home;
};

TEST_F(WindowCommandsTest, open_main_window_restores_shows_focuses_then_navigates) {
  // Puts the window in the opposite state first, so the first pass has something to undo; the
  // second pass starts from the window as the first left it.
  ASSERT_TRUE(app->window("main")->minimize());
  ASSERT_TRUE(app->window("main")->set_skip_taskbar(true));
  struct Case {
    const char* name;
    std::optional<std::string> view;
    platform::Json payload;
  } cases[] = {{"with_view", "reports", "reports"}, {"without_view", std::nullopt, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_.backend->clear();
    ASSERT_TRUE(commands::open_main_window(*app, c.view));
    auto record = desktop->window_record("main");
    EXPECT_TRUE(record->visible);
    EXPECT_TRUE(record->focused);
    EXPECT_FALSE(record->minimized);
    EXPECT_FALSE(record->skip_taskbar);
    auto events = test_.backend->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "main-window:navigate");
    EXPECT_EQ(events[0].payload, c.payload);
  }
  auto ops = main_operations();
  const auto at = [&](const std::string& op) {
    // Counts back from the end of the log to the last `op`, so a larger number means an earlier
    // operation: with a log ending in center, show, focus, "show" gives 1 and "center" gives 2.
    return std::find(ops.rbegin(), ops.rend(), op) - ops.rbegin();
  };
  // Newest last: skip-taskbar off, unminimize, center, show, focus.
  EXPECT_GT(at("set_skip_taskbar:false"), at("unminimize"));
  EXPECT_GT(at("unminimize"), at("center"));
  EXPECT_GT(at("center"), at("show"));
}

TEST_F(WindowCommandsTest, minimize_sets_the_flag_and_minimizes) {
  auto& flag = app->state<commands::MainMinimizedFlag>();
  commands::minimize_main(*app, flag);
  EXPECT_TRUE(flag.minimized.load());
  EXPECT_TRUE(desktop->window_record("main")->minimized);
}

TEST_F(WindowCommandsTest, open_settings_without_such_window_changes_nothing) {
  const auto before = main_operations();
  EXPECT_TRUE(commands::open_settings(*app));
  EXPECT_EQ(main_operations(), before);
}

TEST_F(WindowCommandsTest, enter_main_app_shows_the_tray_only_with_a_configuration) {
  // Shown first, so that finding it hidden below is the command's doing.
  ASSERT_TRUE(app->window("tray-popover")->show());
  platform::TraySpec spec;
  spec.id = "main-tray";
  auto tray = desktop->create_tray(spec);
  ASSERT_TRUE(tray);
  commands::enter_main_app(*app);  // HOME of the fixture holds no configuration
  EXPECT_FALSE(desktop->tray_record("main-tray")->visible);
  EXPECT_FALSE(desktop->window_record("tray-popover")->visible);
}

}  // namespace
}  // namespace quillo::shell
