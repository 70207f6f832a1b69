#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/app.h"
#include "tray/tray_icons.h"
#include "tray/tray_logic.h"

namespace quillo::tray {

inline constexpr const char* kTrayId = "main-tray";

class TitleTicker;

// Managed state of the tray: the guard against reopening the popover right
// after a focus loss hid it, and the title ticker that a change of the timer wakes.
struct TrayState {
  std::mutex mutex;
  PopoverReopenGuard guard;             // guarded by mutex
  std::shared_ptr<TitleTicker> ticker;  // guarded by mutex; null until it is spawned
};

// Builds the tray icon `main-tray` with its title and menu, and registers the
// menu rebuild hook. Event-loop thread.
std::expected<void, std::string> setup_tray(const platform::App& app);

// Replaces the tray menu with one built from the timer as it is now.
void rebuild_tray_menu(const platform::App& app);

// Whether the user can reach the program through a shown tray icon.
bool tray_reachable(const platform::App& app);

void on_tray_menu_event(const platform::App& app, const std::string& id);
void on_tray_icon_event(const platform::App& app, const platform::TrayIconEvent& event);

// The popover next to the tray icon; `icon` null: at the monitor's top right.
void show_tray_popover(const platform::App& app, const std::optional<platform::IconRect>& icon);
void hide_tray_popover(const platform::App& app);
void toggle_tray_popover(const platform::App& app, const std::optional<platform::IconRect>& icon);
// The popover lost the focus: hides it and remembers when.
void popover_focus_lost(const platform::App& app);

// The title ticker: sets the tray title and picture, the first at once, then once a second
// while a timer runs (its time is in the title). Without a timer the title stays the same, so
// the ticker sleeps with no wake-up of its own until the timer changes: every change rebuilds
// the tray menu, and the rebuild wakes it (under TrayState::mutex, then the ticker's own).
class TitleTicker {
 public:
  // Ends the wait at once; the ticker's task then ends.
  void stop();
  bool stopped() const;
  // The timer changed: the next tick comes at once.
  void wake();
  // Waits until the app's clock reads `until_ms` (none: with no end), a wake or the stop. An
  // injected sleeper (virtual time) is asked for a deadline's wait as it is.
  void wait(const platform::App& app, std::optional<std::int64_t> until_ms);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;   // guarded by mutex_
  bool woken_ = false;  // guarded by mutex_
};
std::shared_ptr<TitleTicker> spawn_tray_title_ticker(const platform::App& app);

// One tick: the title and picture for the timer and format as they are now. Answers whether a
// timer runs (its title changes every second).
bool tick_tray_title(const platform::App& app);

}  // namespace quillo::tray
