/*
 * Plays the part of a desktop without a screen: windows and tray icons are records in maps, and an
 * operation changes the record and notes its name there. The window and tray objects hold just a
 * key and a reference to the desktop, and reach their record under its mutex_. Events and
 * simulated clicks go the other way: the handler is copied under the lock and called after its
 * release, because it may call back into methods that take the same lock. Handlers run only while
 * the attached app still exists.
 */
#include "desktop/headless/headless_desktop.h"

#include <algorithm>

#include "platform/program_launcher.h"

namespace quillo::desktop::headless {

// Holds no state of its own, so objects with the same label would show the same record. It does
// not own the desktop, which must outlive it.
class HeadlessDesktop::HeadlessWindow final : public Window {
 public:
  HeadlessWindow(HeadlessDesktop& desktop, std::string label) : desktop_(desktop), label_(std::move(label)) {}
  const std::string& label() const override { return label_; }

  OpResult show() override {
    return change("show", [](WindowRecord& w) { w.visible = true; });
  }
  OpResult hide() override {
    // Hiding or minimizing takes the focus away in the record only; in this class just close and
    // set_focus send window events.
    return change("hide", [](WindowRecord& w) {
      w.visible = false;
      w.focused = false;
    });
  }
  OpResult minimize() override {
    return change("minimize", [](WindowRecord& w) {
      w.minimized = true;
      w.focused = false;
    });
  }
  OpResult unminimize() override {
    return change("unminimize", [](WindowRecord& w) { w.minimized = false; });
  }
  OpResult toggle_maximize() override {
    return change("toggle_maximize", [](WindowRecord& w) {
      // A window of fixed size stays as it is, but the call is still noted and succeeds.
      if (w.resizable) w.maximized = !w.maximized;
    });
  }
  // Runs in three steps: note the request, ask the handler, then mark the window closed. The lock
  // is let go between them because window_event takes it and the handler may use this window.
  OpResult close() override {
    {
      std::lock_guard lock(desktop_.mutex_);
      auto& w = desktop_.window_state_.at(label_);
      if (w.closed) return std::unexpected(std::string("window closed: ") + label_);
      w.operations.push_back("close");
    }
    // A prevented close also counts as success: the window stays open and "close" stays in its
    // operations. Without a handler or an app the verdict is allow.
    if (desktop_.window_event(label_, WindowEvent{WindowEventKind::close_requested}) == CloseVerdict::prevent)
      return {};
    {
      std::lock_guard lock(desktop_.mutex_);
      auto& w = desktop_.window_state_.at(label_);
      // From here on change and read fail for this window and the desktop's lookups skip it, but
      // its record stays readable through window_record.
      w.closed = true;
      w.visible = false;
      w.focused = false;
    }
    // Sent once the record says closed. It still finds the window because windows_ keeps closed
    // ones too; the verdict no longer matters.
    desktop_.window_event(label_, WindowEvent{WindowEventKind::destroyed});
    return {};
  }
  OpResult center() override {
    // Fetched before change, since monitors() takes the lock that change holds while it runs the
    // lambda.
    auto monitors = desktop_.monitors();
    return change("center", [&monitors](WindowRecord& w) {
      if (monitors.empty()) return;
      const Monitor& m = monitors.front();
      // On a 1920x1080 monitor at 0,0 an 800x600 window lands at 560,240. The sizes are cast to
      // signed first because a window larger than the monitor gives a negative offset: a width of
      // 2000 gives x = -40.
      w.position.x = m.position.x +
                     (static_cast<std::int32_t>(m.size.width) - static_cast<std::int32_t>(w.size.width)) / 2;
      w.position.y =
          m.position.y +
          (static_cast<std::int32_t>(m.size.height) - static_cast<std::int32_t>(w.size.height)) / 2;
    });
  }
  OpResult set_focus() override {
    // Focusing also restores a minimized window, but leaves visible alone, so a hidden window can
    // be focused.
    auto result = change("set_focus", [](WindowRecord& w) {
      w.focused = true;
      w.minimized = false;
    });
    if (!result) return result;
    // Only one window keeps the focus. The labels of those that lose it are collected under the
    // lock, and their events go out after it, ahead of this window's focused event.
    std::vector<std::string> others;
    {
      std::lock_guard lock(desktop_.mutex_);
      for (auto& [label, w] : desktop_.window_state_) {
        if (label != label_ && w.focused) {
          w.focused = false;
          others.push_back(label);
        }
      }
    }
    for (const auto& other : others) desktop_.window_event(other, WindowEvent{WindowEventKind::unfocused});
    desktop_.window_event(label_, WindowEvent{WindowEventKind::focused});
    return {};
  }
  OpResult set_always_on_top(bool on) override {
    // The argument is part of the noted name, so a reader of the operations can tell on from off.
    return change(on ? "set_always_on_top:true" : "set_always_on_top:false",
                  [on](WindowRecord& w) { w.always_on_top = on; });
  }
  OpResult set_position(PhysicalPosition p) override {
    return change("set_position:" + std::to_string(p.x) + "," + std::to_string(p.y),
                  [p](WindowRecord& w) { w.position = p; });
  }
  OpResult set_skip_taskbar(bool skip) override {
    return change(skip ? "set_skip_taskbar:true" : "set_skip_taskbar:false",
                  [skip](WindowRecord& w) { w.skip_taskbar = skip; });
  }
  OpResult set_icon(const Image& icon) override {
    return change("set_icon", [&icon](WindowRecord& w) { w.icon = icon; });
  }
  OpResult start_dragging() override {
    // There is nothing to change; going through change still notes the call and refuses it on a
    // closed window.
    return change("start_dragging", [](WindowRecord&) {});
  }

  QueryResult<bool> is_visible() const override {
    return read<bool>([](const WindowRecord& w) { return w.visible; });
  }
  QueryResult<bool> is_focused() const override {
    return read<bool>([](const WindowRecord& w) { return w.focused; });
  }
  QueryResult<bool> is_minimized() const override {
    return read<bool>([](const WindowRecord& w) { return w.minimized; });
  }
  QueryResult<bool> is_maximized() const override {
    return read<bool>([](const WindowRecord& w) { return w.maximized; });
  }
  QueryResult<std::string> title() const override {
    return read<std::string>([](const WindowRecord& w) { return w.title; });
  }
  // A fixed answer that does not look at the record, so a closed window gives it too, as it does
  // for the scale factor and the monitors below.
  QueryResult<Theme> theme() const override { return Theme::light; }
  QueryResult<PhysicalPosition> outer_position() const override {
    return read<PhysicalPosition>([](const WindowRecord& w) { return w.position; });
  }
  QueryResult<PhysicalSize> outer_size() const override {
    return read<PhysicalSize>([](const WindowRecord& w) { return w.size; });
  }
  QueryResult<double> scale_factor() const override {
    auto monitors = desktop_.monitors();
    // Without a monitor the scale is 1.0, so pixel sizes stay unchanged.
    return monitors.empty() ? 1.0 : monitors.front().scale_factor;
  }
  // Window positions are not matched to monitors: the first in the list counts as both current and
  // primary.
  QueryResult<std::optional<Monitor>> current_monitor() const override { return primary_monitor(); }
  QueryResult<std::optional<Monitor>> primary_monitor() const override {
    auto monitors = desktop_.monitors();
    if (monitors.empty()) return std::optional<Monitor>();
    return std::optional<Monitor>(monitors.front());
  }
  QueryResult<std::vector<Monitor>> available_monitors() const override { return desktop_.monitors(); }

 private:
  // Runs f on the record under the desktop's lock, so f must not call desktop methods that take
  // it. The operation is noted only if the window is open. The at() cannot miss, as the
  // constructor enters the record before it creates the window.
  template <class F>
  OpResult change(const std::string& op, F f) {
    std::lock_guard lock(desktop_.mutex_);
    auto& w = desktop_.window_state_.at(label_);
    if (w.closed) return std::unexpected("window closed: " + label_);
    f(w);
    w.operations.push_back(op);
    return {};
  }
  // The result is built while the lock is held, so it is a consistent copy and not a view into the
  // record.
  template <class T, class F>
  QueryResult<T> read(F f) const {
    std::lock_guard lock(desktop_.mutex_);
    const auto& w = desktop_.window_state_.at(label_);
    if (w.closed) return std::unexpected("window closed: " + label_);
    return f(w);
  }

  HeadlessDesktop& desktop_;
  std::string label_;
};

// Works like HeadlessWindow, but a tray icon has no closed state, so its changes succeed. They
// touch the TrayRecord only; the click handlers stay those of the spec given to create_tray.
class HeadlessDesktop::HeadlessTray final : public TrayIcon {
 public:
  HeadlessTray(HeadlessDesktop& desktop, std::string id) : desktop_(desktop), id_(std::move(id)) {}
  const std::string& id() const override { return id_; }
  OpResult set_menu(Menu menu) override {
    return change("set_menu", [&menu](TrayRecord& t) { t.menu = std::move(menu); });
  }
  OpResult set_icon(const Image& icon) override {
    return change("set_icon", [&icon](TrayRecord& t) { t.icon = icon; });
  }
  OpResult set_title(std::optional<std::string> title) override {
    return change("set_title", [&title](TrayRecord& t) { t.title = std::move(title); });
  }
  OpResult set_tooltip(std::optional<std::string> tooltip) override {
    return change("set_tooltip", [&tooltip](TrayRecord& t) { t.tooltip = std::move(tooltip); });
  }
  OpResult set_visible(bool visible) override {
    return change(visible ? "set_visible:true" : "set_visible:false",
                  [visible](TrayRecord& t) { t.visible = visible; });
  }
  OpResult set_show_menu_on_left_click(bool on) override {
    return change("set_show_menu_on_left_click", [on](TrayRecord& t) { t.menu_on_left_click = on; });
  }

 private:
  template <class F>
  OpResult change(const std::string& op, F f) {
    std::lock_guard lock(desktop_.mutex_);
    auto& t = desktop_.tray_state_.at(id_);
    f(t);
    // The title changes every second; recording each change would only grow.
    if (op != "set_title") t.operations.push_back(op);
    return {};
  }
  HeadlessDesktop& desktop_;
  std::string id_;
};

HeadlessDesktop::HeadlessDesktop(const std::vector<WindowConfig>& windows, std::shared_ptr<MainLoop> loop)
    : loop_(std::move(loop)) {
  // The single monitor that centring and the monitor queries work with.
  monitors_.push_back(Monitor{"headless", {1920, 1080}, {0, 0}, {0, 0}, {1920, 1080}, 1.0});
  for (const auto& config : windows) {
    WindowRecord w;
    w.label = config.label;
    w.title = config.title;
    w.visible = config.visible;
    w.skip_taskbar = config.skip_taskbar;
    w.always_on_top = config.always_on_top;
    w.resizable = config.resizable;
    w.size =
        PhysicalSize{static_cast<std::uint32_t>(config.width), static_cast<std::uint32_t>(config.height)};
    // The record goes in before the window object that looks it up by label. The window keeps this
    // desktop's address, so the desktop must stay where it was built.
    window_state_[config.label] = std::move(w);
    windows_.push_back(std::make_shared<HeadlessWindow>(*this, config.label));
  }
}

void HeadlessDesktop::attach(const App& app) {
  std::lock_guard lock(mutex_);
  // Only a weak handle is kept, so the desktop does not keep the app alive; app() is empty once
  // the app is gone.
  app_ = app.weak();
}

std::optional<App> HeadlessDesktop::app() const {
  std::lock_guard lock(mutex_);
  return app_.lock();
}

std::shared_ptr<Window> HeadlessDesktop::window(std::string_view label) {
  std::lock_guard lock(mutex_);
  for (const auto& w : windows_) {
    // label() takes no lock, so it can be called while mutex_ is held.
    if (w->label() == label && !window_state_.at(w->label()).closed) return w;
  }
  return nullptr;
}

std::vector<std::shared_ptr<Window>> HeadlessDesktop::windows() {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Window>> out;
  for (const auto& w : windows_) {
    if (!window_state_.at(w->label()).closed) out.push_back(w);
  }
  return out;
}

std::expected<std::shared_ptr<TrayIcon>, std::string> HeadlessDesktop::create_tray(TraySpec spec) {
  std::lock_guard lock(mutex_);
  // An empty id or one in use is refused before anything is stored, so a failed call leaves the
  // existing icons untouched.
  if (spec.id.empty()) return std::unexpected(std::string("a tray icon needs an id"));
  if (trays_.contains(spec.id)) return std::unexpected("tray icon exists already: " + spec.id);
  TrayRecord t;
  t.id = spec.id;
  t.visible = spec.visible;
  t.title = spec.title;
  t.tooltip = spec.tooltip;
  t.menu = spec.menu;
  t.menu_on_left_click = spec.menu_on_left_click;
  t.icon = spec.icon;
  tray_state_[spec.id] = std::move(t);
  auto tray = std::make_shared<HeadlessTray>(*this, spec.id);
  trays_[spec.id] = tray;
  // Moved last, because the record above copies its fields. The move takes place in the
  // assignment, after spec.id has been read as the key. The stored spec supplies the handlers for
  // simulated clicks.
  tray_specs_[spec.id] = std::move(spec);
  return tray;
}

std::shared_ptr<TrayIcon> HeadlessDesktop::tray(std::string_view id) {
  std::lock_guard lock(mutex_);
  auto it = trays_.find(id);
  return it == trays_.end() ? nullptr : it->second;
}

OpResult HeadlessDesktop::set_app_menu(Menu menu, MenuEventHandler on_event) {
  std::lock_guard lock(mutex_);
  app_menu_ = std::move(menu);
  app_menu_handler_ = std::move(on_event);
  return {};
}

void HeadlessDesktop::set_window_event_handler(WindowEventHandler handler) {
  std::lock_guard lock(mutex_);
  window_handler_ = std::move(handler);
}

OpResult HeadlessDesktop::request_exit(int code) {
  if (!loop_) return std::unexpected(std::string("no event loop"));
  // The flag tells a restart (true) from a plain exit (false). Success means the request was
  // handed to the loop, not that the loop has ended.
  loop_->request_exit(code, false);
  return {};
}

OpResult HeadlessDesktop::request_restart() {
  if (!loop_) return std::unexpected(std::string("no event loop"));
  loop_->request_exit(0, true);
  return {};
}

OpResult HeadlessDesktop::open_url(std::string_view url) {
  // The system's URL opener, found on PATH, gets the URL as its one argument;
  // it is not waited for. The URL is recorded as well, for the test hooks.
  {
    std::lock_guard lock(mutex_);
    opened_urls_.emplace_back(url);
  }
  // Launched outside the lock, so that starting a program does not block other calls. The URL
  // stays in the list even if the launch fails.
  platform::SpawnLauncher launcher;
  return launcher.launch(platform::browser_command(url));
}

std::optional<WindowRecord> HeadlessDesktop::window_record(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = window_state_.find(label);
  if (it == window_state_.end()) return std::nullopt;
  // A copy, given for closed windows as well, so their operations can still be read afterwards.
  return it->second;
}

std::optional<TrayRecord> HeadlessDesktop::tray_record(std::string_view id) const {
  std::lock_guard lock(mutex_);
  auto it = tray_state_.find(id);
  if (it == tray_state_.end()) return std::nullopt;
  return it->second;
}

std::optional<Menu> HeadlessDesktop::app_menu() const {
  std::lock_guard lock(mutex_);
  return app_menu_;
}

std::vector<std::string> HeadlessDesktop::opened_urls() const {
  std::lock_guard lock(mutex_);
  return opened_urls_;
}

std::vector<Monitor> HeadlessDesktop::monitors() const {
  std::lock_guard lock(mutex_);
  return monitors_;
}

// Hands the id straight to the handler without looking it up in the menu. app() locks for itself,
// so it is called after the block has let go of the lock.
void HeadlessDesktop::click_app_menu(const std::string& item_id) {
  MenuEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = app_menu_handler_;
  }
  auto a = app();
  if (handler && a) handler(*a, item_id);
}

void HeadlessDesktop::click_tray_menu(const std::string& tray_id, const std::string& item_id) {
  std::function<void(App, const std::string&)> handler;
  {
    std::lock_guard lock(mutex_);
    auto it = tray_specs_.find(tray_id);
    // An unknown tray id leaves the handler empty, and the click does nothing.
    if (it != tray_specs_.end()) handler = it->second.on_menu_event;
  }
  auto a = app();
  if (handler && a) handler(*a, item_id);
}

// Calls the icon handler alone: the record's visible and menu_on_left_click are not consulted, and
// no menu click follows.
void HeadlessDesktop::click_tray_icon(const std::string& tray_id, const TrayIconEvent& event) {
  std::function<void(App, const TrayIconEvent&)> handler;
  {
    std::lock_guard lock(mutex_);
    auto it = tray_specs_.find(tray_id);
    if (it != tray_specs_.end()) handler = it->second.on_icon_event;
  }
  auto a = app();
  if (handler && a) handler(*a, event);
}

// Runs the handler on the calling thread and returns its verdict, which only close uses.
CloseVerdict HeadlessDesktop::window_event(const std::string& label, const WindowEvent& event) {
  WindowEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = window_handler_;
  }
  std::shared_ptr<Window> w;
  {
    std::lock_guard lock(mutex_);
    for (const auto& candidate : windows_) {
      // Closed windows are matched as well, which the destroyed event relies on. The shared
      // pointer keeps the window alive while the handler runs.
      if (candidate->label() == label) w = candidate;
    }
  }
  auto a = app();
  if (!handler || !a || !w) return CloseVerdict::allow;
  return handler(*a, *w, event);
}

}  // namespace quillo::desktop::headless
