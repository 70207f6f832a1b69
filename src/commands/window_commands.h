#pragma once

#include <optional>
#include <string>

#include "commands/result.h"
#include "commands/states.h"
#include "platform/app.h"

namespace quillo::commands {

// Shows or hides the tray icon "main-tray"; hiding also hides the popover,
// showing rebuilds the menu. Without a tray nothing happens.
void set_tray_available(const platform::App& app, bool available);

// Lists the main window in the taskbar again, restores, centers, shows and
// focuses it, then emits "main-window:navigate" with the view (or null). Only
// the show and focus errors are answered; no window "main": only the event.
CommandResult<void> show_main_window(const platform::App& app, const std::optional<std::string>& view);
// Lists the main window in the taskbar again, restores, shows and focuses it
// where it is, with no event: a second start of the program hands over to this.
CommandResult<void> reveal_main_window(const platform::App& app);

CommandResult<void> open_main_window(const platform::App& app, const std::optional<std::string>& view);
CommandResult<void> open_settings(const platform::App& app);
// Hides the tray and centers the main window 50 ms later on a thread of its own.
void enter_setup(const platform::App& app);
// The tray is shown exactly when a configuration can be loaded.
void enter_main_app(const platform::App& app);
void minimize_main(const platform::App& app, MainMinimizedFlag& was_minimized);
// Stops the timer with save (a draft is kept) and asks for exit code 0.
void quit_app(const platform::App& app);

}  // namespace quillo::commands
