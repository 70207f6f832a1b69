#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "platform/menu.h"
#include "platform/window.h"

namespace quillo::platform {

class App;

enum class MouseButton { left, right, middle };
enum class ButtonState { up, down };

// The icon's rectangle as a click reports it; either unit may come.
struct IconRect {
  bool logical = false;  // false: physical pixels
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct TrayIconEvent {
  enum class Kind { click, double_click, enter, move, leave };
  Kind kind = Kind::click;
  MouseButton button = MouseButton::left;
  ButtonState state = ButtonState::up;
  IconRect rect;
};

// How a tray icon is built.
struct TraySpec {
  std::string id;
  Image icon;
  std::optional<std::string> title;
  std::optional<std::string> tooltip;
  Menu menu;
  bool menu_on_left_click = true;
  bool visible = true;
  std::function<void(App, const std::string& item_id)> on_menu_event;
  std::function<void(App, const TrayIconEvent&)> on_icon_event;
};

// The notification-area icon. Thread rules as for Window.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual const std::string& id() const = 0;
  virtual OpResult set_menu(Menu menu) = 0;
  virtual OpResult set_icon(const Image& icon) = 0;
  virtual OpResult set_title(std::optional<std::string> title) = 0;
  virtual OpResult set_tooltip(std::optional<std::string> tooltip) = 0;
  virtual OpResult set_visible(bool visible) = 0;
  virtual OpResult set_show_menu_on_left_click(bool on) = 0;
  // Whether a notification area shows the icon now; false while none takes it
  // (the icon is set up, but the user cannot see or click it).
  virtual bool shows() const { return true; }
};

// Managed state registered by start-up: rebuilds the tray menu from the state as
// it is when called. Runs on the event-loop thread only; other threads ask for a
// rebuild by posting to it.
struct TrayMenuHook {
  std::function<void(App)> rebuild;
};

// Managed state registered by start-up: whether the tray icon is shown, as its
// visibility was last set. While it is not, the main window is the only way back
// to the program.
struct TrayVisibility {
  std::atomic<bool> shown = false;
};

}  // namespace quillo::platform
