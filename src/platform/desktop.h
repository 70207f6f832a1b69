#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/menu.h"
#include "platform/tray.h"
#include "platform/window.h"

namespace quillo::platform {

class App;

// Opens a URL in the user's default browser.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual OpResult open_url(std::string_view url) = 0;
};

// The desktop side beyond events: windows by label, the tray, the application
// menu, URL opening and the end of the program. One implementation per backend.
class Desktop : public UrlOpener {
 public:
  using WindowEventHandler = std::function<CloseVerdict(App, Window&, const WindowEvent&)>;
  using MenuEventHandler = std::function<void(App, const std::string& item_id)>;

  // The window with this label, or null.
  virtual std::shared_ptr<Window> window(std::string_view label) = 0;
  // Every window, in creation order.
  virtual std::vector<std::shared_ptr<Window>> windows() = 0;

  virtual std::expected<std::shared_ptr<TrayIcon>, std::string> create_tray(TraySpec spec) = 0;
  // The tray icon with this id, or null.
  virtual std::shared_ptr<TrayIcon> tray(std::string_view id) = 0;

  virtual OpResult set_app_menu(Menu menu, MenuEventHandler on_event) = 0;
  virtual void set_window_event_handler(WindowEventHandler handler) = 0;

  // Asks the event loop to end with this code; the run-event callback sees an
  // exit request first. Restart ends the loop the same way and starts the
  // program again afterwards.
  virtual OpResult request_exit(int code) = 0;
  virtual OpResult request_restart() = 0;
};

}  // namespace quillo::platform
