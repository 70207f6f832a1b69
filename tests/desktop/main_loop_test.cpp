/*
 * Checks the main loop's order of events and, through a headless desktop, how windows, trays,
 * menus and URL opening behave without a display. The loop tests queue tasks first and then run
 * the loop until a task requests the exit. The desktop tests call through App or the desktop
 * itself and compare the outcome with the records the desktop keeps. They never run the loop, so
 * the effects they check are visible as soon as each call returns.
 */
#include "desktop/main_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "desktop/app_context.h"
#include "desktop/headless/headless_desktop.h"
#include "test_support.h"
#include "url_opener.h"

namespace quillo::desktop {
namespace {

using quillo::testing::RecordingOpener;
using quillo::testing::TempDir;
using quillo::testing::TestApp;

TEST(MainLoop, runs_tasks_then_passes_the_exit_request_through_the_handler) {
  TestApp t;
  MainLoop loop;
  std::vector<std::string> seen;
  // Posting before run is allowed: the task waits in the queue and runs after the ready event.
  ASSERT_TRUE(loop.post([&] { seen.push_back("task"); }));
  ASSERT_TRUE(loop.post([&] {
    seen.push_back("quit");
    loop.request_exit(4);
  }));
  auto outcome = loop.run(t.app, [&](App, const RunEvent& e) {
    switch (e.kind) {
      case RunEventKind::ready:
        seen.push_back("ready");
        break;
      case RunEventKind::exit_requested:
        // The code given to request_exit arrives here before the loop ends, so 4 shows up both in
        // this event and in the final outcome.
        seen.push_back("exit_requested:" + std::to_string(e.exit_code));
        // Work posted while the request is handled still runs.
        (void)loop.post([&] { seen.push_back("saved"); });
        break;
      case RunEventKind::exit:
        seen.push_back("exit");
        break;
    }
  });
  EXPECT_EQ(outcome.exit_code, 4);
  EXPECT_FALSE(outcome.restart);
  EXPECT_EQ(seen, (std::vector<std::string>{"ready", "task", "quit", "exit_requested:4", "saved", "exit"}));
  // Once run has returned, a post is refused, so a caller learns that its task will not run.
  EXPECT_FALSE(loop.post([] {}));
}

TEST(MainLoop, a_throwing_task_does_not_end_the_loop) {
  TestApp t;
  MainLoop loop;
  bool after = false;
  (void)loop.post([] { throw std::runtime_error("boom"); });
  (void)loop.post([&] {
    // Only this second task requests the exit, so run can return normally only if the loop
    // outlives the exception thrown before it.
    after = true;
    loop.request_exit(0, true);
  });
  // An empty handler is accepted; the exit request then goes through with nobody to answer it.
  auto outcome = loop.run(t.app, {});
  EXPECT_TRUE(after);
  EXPECT_TRUE(outcome.restart);
}

// Wires an App to a headless desktop. Each needs the other, so the desktop is built first, handed
// to App in its parts, and attached to the finished App last. Members are destroyed in reverse
// order: app_ goes first, while the desktop, the loop and the test backend still exist.
class HeadlessDesktopTest : public ::testing::Test {
 protected:
  HeadlessDesktopTest() {
    desktop_ = std::make_shared<headless::HeadlessDesktop>(build_app_context().windows, loop_);
    app_ = std::make_unique<App>(App::Parts{t_.backend, t_.runner, nullptr, nullptr, desktop_});
    desktop_->attach(*app_);
  }
  TestApp t_;
  std::shared_ptr<MainLoop> loop_ = std::make_shared<MainLoop>();
  std::shared_ptr<headless::HeadlessDesktop> desktop_;
  std::unique_ptr<App> app_;
};

TEST_F(HeadlessDesktopTest, windows_start_hidden_and_record_operations) {
  for (const char* label : {"main", "tray-popover"}) {
    auto record = desktop_->window_record(label);
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->visible) << label;
  }
  EXPECT_TRUE(desktop_->window_record("tray-popover")->skip_taskbar);
  auto main = app_->window("main");
  ASSERT_TRUE(main);
  ASSERT_TRUE(main->set_skip_taskbar(false));
  ASSERT_TRUE(main->unminimize());
  ASSERT_TRUE(main->center());
  ASSERT_TRUE(main->show());
  ASSERT_TRUE(main->set_focus());
  auto record = desktop_->window_record("main");
  // Operations are kept in call order, and a setter's argument is part of its entry.
  EXPECT_EQ(record->operations, (std::vector<std::string>{"set_skip_taskbar:false", "unminimize", "center",
                                                          "show", "set_focus"}));
  EXPECT_TRUE(record->visible);
  EXPECT_TRUE(*main->is_focused());
  // Centring halves the space left over: (1920 - 1100) / 2 = 410 across and (1080 - 720) / 2 = 180
  // down.
  EXPECT_EQ(record->position, (PhysicalPosition{(1920 - 1100) / 2, (1080 - 720) / 2}));
  EXPECT_EQ(app_->window("settings"), nullptr);
  // The popover cannot be resized, so it does not maximize.
  auto popover = app_->window("tray-popover");
  // The call still reports success; only the state stays unchanged.
  ASSERT_TRUE(popover->toggle_maximize());
  EXPECT_FALSE(*popover->is_maximized());
}

TEST_F(HeadlessDesktopTest, close_passes_through_the_window_event_handler) {
  // The verdict decides whether the window survives. Hiding main from inside the handler must work
  // while its close is still in progress.
  desktop_->set_window_event_handler([](App, Window& w, const WindowEvent& e) {
    if (e.kind == WindowEventKind::close_requested && w.label() == "main") {
      (void)w.hide();
      return CloseVerdict::prevent;
    }
    return CloseVerdict::allow;
  });
  auto main = app_->window("main");
  ASSERT_TRUE(main->show());
  // A prevented close is not an error: close succeeds, and the window stays registered but hidden.
  ASSERT_TRUE(main->close());
  EXPECT_NE(app_->window("main"), nullptr);
  EXPECT_FALSE(desktop_->window_record("main")->visible);
  ASSERT_TRUE(app_->window("tray-popover")->close());
  EXPECT_EQ(app_->window("tray-popover"), nullptr);
}

TEST_F(HeadlessDesktopTest, tray_and_menus_are_recorded_and_clicks_reach_handlers) {
  std::vector<std::string> clicks;
  TraySpec spec;
  spec.id = "main-tray";
  spec.menu.entries = {MenuEntry::item("stop", "Stop timer"), MenuEntry::separator(),
                       MenuEntry::item("quit", "Quit")};
  spec.menu_on_left_click = false;
  spec.on_menu_event = [&](App, const std::string& id) { clicks.push_back("menu:" + id); };
  spec.on_icon_event = [&](App, const TrayIconEvent& e) {
    // Filtering on the release keeps one click from counting twice, as press and release are
    // separate states.
    if (e.button == MouseButton::left && e.state == ButtonState::up) clicks.push_back("icon");
  };
  auto tray = desktop_->create_tray(std::move(spec));
  ASSERT_TRUE(tray);
  TraySpec again;
  again.id = "main-tray";
  // A tray id is unique: a second tray with the same id is refused, and the first one keeps
  // working below.
  EXPECT_FALSE(desktop_->create_tray(std::move(again)));
  ASSERT_TRUE(app_->tray("main-tray")->set_visible(false));
  EXPECT_FALSE(desktop_->tray_record("main-tray")->visible);
  desktop_->click_tray_menu("main-tray", "stop");
  // A default-constructed event passes the filter above, so it stands for a left button release.
  desktop_->click_tray_icon("main-tray", TrayIconEvent{});
  ASSERT_TRUE(desktop_->set_app_menu(
      Menu{{MenuEntry::submenu("Quillo", {MenuEntry::item("about-menu", "About Quillo")})}},
      [&](App, const std::string& id) { clicks.push_back("app:" + id); }));
  desktop_->click_app_menu("about-menu");
  EXPECT_EQ(clicks, (std::vector<std::string>{"menu:stop", "icon", "app:about-menu"}));
  // The entry sits inside the Quillo submenu, so the lookup has to descend into nested menus.
  ASSERT_NE(find_menu_entry(*desktop_->app_menu(), "about-menu"), nullptr);
  ASSERT_TRUE(app_->open_url("https://example.com/"));
  EXPECT_EQ(desktop_->opened_urls(), (std::vector<std::string>{"https://example.com/"}));
  ASSERT_TRUE(app_->exit(2));
}

TEST_F(HeadlessDesktopTest, a_url_reaches_the_system_opener_as_one_argument_no_shell_reads) {
  RecordingOpener opener;
  TempDir dir;
  const auto planted = dir.path() / "planted";
  // If a shell read these, the semicolon and the ampersand would split the command, and the
  // substitutions would create the planted file. Each URL must arrive unchanged as a single
  // argument.
  const std::vector<std::string> urls = {
      "https://example.com/browse/PROJ-1",
      "https://example.com/a b;c&d|e",
      "https://example.com/$(touch " + planted.string() + ")",
      "https://example.com/`touch " + planted.string() + "`;'q'\"d\"",
  };
  for (const auto& url : urls) ASSERT_TRUE(app_->open_url(url));
  // open_url does not wait for the opener to finish, so the calls are awaited by number before
  // they are compared.
  auto calls = opener.wait_for(urls.size());
  std::sort(calls.begin(), calls.end());  // the openers run side by side
  std::vector<std::vector<std::string>> expected;
  for (const auto& url : urls) expected.push_back({url});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(calls, expected);
  EXPECT_FALSE(std::filesystem::exists(planted));
}

TEST_F(HeadlessDesktopTest, without_an_opener_on_path_the_system_error_is_answered) {
  TempDir empty;
  // Copied into a string because setenv may invalidate the pointer getenv returned. PATH is put
  // back before the assertions, so a failure cannot leave later tests without it.
  const std::string kept = ::getenv("PATH");
  ::setenv("PATH", empty.path().c_str(), 1);
  auto opened = app_->open_url("https://example.com/");
  ::setenv("PATH", kept.c_str(), 1);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), std::strerror(ENOENT));
}

}  // namespace
}  // namespace quillo::desktop
