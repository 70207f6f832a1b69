#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/app_context.h"
#include "desktop/base_names.h"
#include "desktop/main_loop.h"

namespace quillo::desktop::headless {

// A window without a display: every operation is recorded as state.
struct WindowRecord {
  std::string label;
  std::string title;
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  bool maximized = false;
  bool skip_taskbar = false;
  bool always_on_top = false;
  bool resizable = true;
  bool closed = false;
  PhysicalPosition position;
  PhysicalSize size;
  std::optional<Image> icon;
  std::vector<std::string> operations;  // "show", "set_skip_taskbar:false", ... in order
};

struct TrayRecord {
  std::string id;
  bool visible = true;
  std::optional<std::string> title;
  std::optional<std::string> tooltip;
  Menu menu;
  bool menu_on_left_click = true;
  Image icon;
  std::vector<std::string> operations;
};

// The desktop of the headless backend: windows and tray are recorded state,
// URLs go to the system's URL opener (and are recorded), the end of the program goes to the
// main loop. The test hooks (click_*) play the user.
// Thread-safe; handlers run on the calling thread.
class HeadlessDesktop final : public Desktop {
 public:
  HeadlessDesktop(const std::vector<WindowConfig>& windows, std::shared_ptr<MainLoop> loop);

  // Gives the desktop the handle its handlers receive (kept weakly).
  void attach(const App& app);

  std::shared_ptr<Window> window(std::string_view label) override;
  std::vector<std::shared_ptr<Window>> windows() override;
  std::expected<std::shared_ptr<TrayIcon>, std::string> create_tray(TraySpec spec) override;
  std::shared_ptr<TrayIcon> tray(std::string_view id) override;
  OpResult set_app_menu(Menu menu, MenuEventHandler on_event) override;
  void set_window_event_handler(WindowEventHandler handler) override;
  OpResult request_exit(int code) override;
  OpResult request_restart() override;
  OpResult open_url(std::string_view url) override;

  // Recorded state.
  std::optional<WindowRecord> window_record(std::string_view label) const;
  std::optional<TrayRecord> tray_record(std::string_view id) const;
  std::optional<Menu> app_menu() const;
  std::vector<std::string> opened_urls() const;
  std::vector<Monitor> monitors() const;

  // Test hooks.
  void click_app_menu(const std::string& item_id);
  void click_tray_menu(const std::string& tray_id, const std::string& item_id);
  void click_tray_icon(const std::string& tray_id, const TrayIconEvent& event);

  // Delivers a window event to the handler; answers its verdict (allow without one).
  CloseVerdict window_event(const std::string& label, const WindowEvent& event);

 private:
  class HeadlessWindow;
  class HeadlessTray;
  friend class HeadlessWindow;
  friend class HeadlessTray;

  std::optional<App> app() const;

  std::shared_ptr<MainLoop> loop_;
  mutable std::mutex mutex_;
  WeakApp app_;
  std::vector<std::shared_ptr<HeadlessWindow>> windows_;
  std::map<std::string, WindowRecord, std::less<>> window_state_;
  std::map<std::string, std::shared_ptr<HeadlessTray>, std::less<>> trays_;
  std::map<std::string, TrayRecord, std::less<>> tray_state_;
  std::map<std::string, TraySpec, std::less<>> tray_specs_;
  std::optional<Menu> app_menu_;
  MenuEventHandler app_menu_handler_;
  WindowEventHandler window_handler_;
  std::vector<std::string> opened_urls_;
  std::vector<Monitor> monitors_;
};

}  // namespace quillo::desktop::headless
