/*
 * Shows, hides and positions the windows and the tray icon, each looked up by its label at the
 * time of the call. A window that is not there is skipped and counts as success. The commands that
 * bring up the main window share one helper, and both enter functions go through the same tray
 * switch.
 */
#include "commands/window_commands.h"

#include <chrono>
#include <thread>

#include "commands/kept_drafts.h"
#include "commands/tray_refresh.h"
#include "jira/config.h"
#include "platform/core_events.h"
#include "platform/tray.h"
#include "platform/window.h"

namespace quillo::commands {

namespace {
constexpr const char* kMainLabel = "main";
constexpr const char* kPopoverLabel = "tray-popover";
constexpr const char* kTrayId = "main-tray";

platform::Json view_payload(const std::optional<std::string>& view) {
  return view ? platform::Json(*view) : platform::Json(nullptr);
}
}  // namespace

// The menu rebuild and the hiding of the popover do not depend on finding the tray; the
// TrayVisibility state changes only together with a tray that was found.
void set_tray_available(const platform::App& app, bool available) {
  if (auto tray = app.tray(kTrayId)) {
    (void)tray->set_visible(available);
    if (auto* visibility = app.try_state<platform::TrayVisibility>()) visibility->shown = available;
  }
  if (available) {
    schedule_tray_menu_rebuild(app);
  } else if (auto popover = app.window(kPopoverLabel)) {
    (void)popover->hide();
  }
}

namespace {
CommandResult<void> bring_up_main(const platform::App& app, bool centre) {
  auto main = app.window(kMainLabel);
  if (!main) return {};
  (void)main->set_skip_taskbar(false);
  (void)main->unminimize();
  // Centering comes before showing, so the window does not appear in one place and then jump.
  if (centre) (void)main->center();
  if (auto shown = main->show(); !shown) return std::unexpected(shown.error());
  if (auto focused = main->set_focus(); !focused) return std::unexpected(focused.error());
  return {};
}
}  // namespace

CommandResult<void> reveal_main_window(const platform::App& app) { return bring_up_main(app, false); }

CommandResult<void> show_main_window(const platform::App& app, const std::optional<std::string>& view) {
  // When the window cannot be shown or focused, the navigate event is not sent.
  if (auto shown = bring_up_main(app, true); !shown) return shown;
  (void)app.emit(platform::events::kMainWindowNavigate, view_payload(view));
  return {};
}

CommandResult<void> open_main_window(const platform::App& app, const std::optional<std::string>& view) {
  return show_main_window(app, view);
}

CommandResult<void> open_settings(const platform::App& app) {
  auto settings = app.window("settings");
  if (!settings) return {};
  if (auto shown = settings->show(); !shown) return std::unexpected(shown.error());
  if (auto focused = settings->set_focus(); !focused) return std::unexpected(focused.error());
  return {};
}

void enter_setup(const platform::App& app) {
  set_tray_available(app, false);
  if (auto main = app.window(kMainLabel)) {
    // The thread is detached so that the caller does not wait the 50 ms, and it holds its own copy
    // of the window handle because it outlives this call.
    std::thread([main] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      (void)main->center();
    }).detach();
  }
}

void enter_main_app(const platform::App& app) { set_tray_available(app, jira::has_config()); }

void minimize_main(const platform::App& app, MainMinimizedFlag& was_minimized) {
  (void)was_minimized.minimized.exchange(true);
  // The flag is already set when the window minimizes, and it is set even without a main window.
  if (auto main = app.window(kMainLabel)) (void)main->minimize();
}

void quit_app(const platform::App& app) {
  // A failed stop is ignored: the exit path tries once more.
  (void)stop_timer_keeping_draft(app);
  (void)app.exit(0);
}

}  // namespace quillo::commands
