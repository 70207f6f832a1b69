#pragma once

#include <atomic>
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

// Managed state of the tray: the guard against reopening the popover right
// after a focus loss hid it.
struct TrayState {
  std::mutex mutex;
  PopoverReopenGuard guard;  // guarded by mutex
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

// The title ticker: sets the tray title and picture once a second, the first at once.
class TitleTicker {
 public:
  void stop() { stop_ = true; }
  bool stopped() const { return stop_.load(); }

 private:
  std::atomic<bool> stop_ = false;
};
std::shared_ptr<TitleTicker> spawn_tray_title_ticker(const platform::App& app);

// One tick: the title and picture for the timer and format as they are now.
void tick_tray_title(const platform::App& app);

}  // namespace quillo::tray
