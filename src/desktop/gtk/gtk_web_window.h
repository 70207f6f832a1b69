#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/app_context.h"
#include "desktop/gtk/gtk_common.h"
#include "desktop/gtk/gtk_screen.h"
#include "desktop/window_look.h"
#include "platform/json_parse.h"

namespace quillo::desktop::gtk {

// How long after a centring the window is centred again, once the window manager has placed it.
inline constexpr guint kCentreAgainMs = 50;

class GtkDesktopImpl;

// One GTK window holding one web view.
class GtkWebWindow final : public Window {
 public:
  GtkWebWindow(GtkDesktopImpl& desktop, const WindowConfig& config) : desktop_(desktop), config_(config) {}
  ~GtkWebWindow() override = default;

  const std::string& label() const override { return config_.label; }
  // Creates the window, hidden, and its view; with `load_now` the view starts loading its page.
  void build(WebKitWebContext* context, WebKitWebView* related, bool load_now);
  // Starts loading the window's page (main thread).
  void load_page();
  void apply_look();

  OpResult show() override {
    return act([](GtkWindow* w) { gtk_widget_show_all(GTK_WIDGET(w)); });
  }
  OpResult hide() override {
    return act([](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); });
  }
  OpResult minimize() override {
    return act([](GtkWindow* w) { gtk_window_iconify(w); });
  }
  OpResult unminimize() override {
    return act([](GtkWindow* w) { gtk_window_deiconify(w); });
  }
  OpResult toggle_maximize() override {
    return act([](GtkWindow* w) {
      if (gtk_window_is_maximized(w))
        gtk_window_unmaximize(w);
      else if (gtk_window_get_resizable(w))
        gtk_window_maximize(w);
    });
  }
  // The close request goes through the same path as the window manager's close button.
  OpResult close() override {
    return act([this](GtkWindow*) { on_delete(nullptr, nullptr, this); });
  }
  // Centres the window now and once more a moment later, when the window manager has placed
  // and sized a window just shown. The second one is a timeout of the main loop holding only a
  // weak reference: it never runs after the loop ends and does nothing for a closed window.
  OpResult center() override {
    return act([this](GtkWindow* w) {
      center_now(w);
      auto* later = new std::weak_ptr<GtkWebWindow>(self_);
      g_timeout_add_full(
          G_PRIORITY_DEFAULT, kCentreAgainMs,
          [](gpointer data) -> gboolean {
            if (auto window = static_cast<std::weak_ptr<GtkWebWindow>*>(data)->lock())
              if (window->alive_ && window->window_) center_now(window->window_);
            return G_SOURCE_REMOVE;
          },
          later, [](gpointer data) { delete static_cast<std::weak_ptr<GtkWebWindow>*>(data); });
    });
  }
  static void center_now(GtkWindow* w) {
    {
      GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
      GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
      if (!monitor) monitor = gdk_display_get_primary_monitor(display);
      if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
      if (!monitor) return;
      GdkRectangle area;
      gdk_monitor_get_geometry(monitor, &area);
      int width = 0;
      int height = 0;
      gtk_window_get_size(w, &width, &height);
      gtk_window_move(w, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
    }
  }
  OpResult set_focus() override {
    return act([this](GtkWindow* w) { take_focus(w); });
  }
  OpResult set_always_on_top(bool on) override {
    return act([on](GtkWindow* w) { gtk_window_set_keep_above(w, on); });
  }
  OpResult set_position(PhysicalPosition p) override {
    return act([p](GtkWindow* w) {
      int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
      gtk_window_move(w, p.x / std::max(scale, 1), p.y / std::max(scale, 1));
    });
  }
  OpResult set_skip_taskbar(bool skip) override {
    return act([skip](GtkWindow* w) { gtk_window_set_skip_taskbar_hint(w, skip); });
  }
  // Window managers and task bars read the icon in the sizes they draw; one large image is
  // dropped by GTK (its X property would be too big), so the window gets each size scaled.
  OpResult set_icon(const Image& icon) override;
  // A move starts only from the press the page reacted to, while it is still held: GTK needs
  // its button, place and time, and a move begun after the release would hold the pointer.
  OpResult start_dragging() override {
    return act([this](GtkWindow* w) {
      if (!press_.held) return;
      gtk_window_begin_move_drag(w, static_cast<gint>(press_.button), static_cast<gint>(press_.x_root),
                                 static_cast<gint>(press_.y_root), press_.time);
      press_.held = false;
    });
  }

  QueryResult<bool> is_visible() const override {
    return ask<bool>([](GtkWindow* w) { return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w))); });
  }
  QueryResult<bool> is_focused() const override {
    return ask<bool>([](GtkWindow* w) { return static_cast<bool>(gtk_window_is_active(w)); });
  }
  QueryResult<bool> is_minimized() const override {
    return ask<bool>([](GtkWindow* w) {
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
      return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    });
  }
  QueryResult<bool> is_maximized() const override {
    return ask<bool>([](GtkWindow* w) { return static_cast<bool>(gtk_window_is_maximized(w)); });
  }
  QueryResult<std::string> title() const override {
    return ask<std::string>([](GtkWindow* w) {
      const char* t = gtk_window_get_title(w);
      return std::string(t ? t : "");
    });
  }
  QueryResult<Theme> theme() const override {
    return ask<Theme>([](GtkWindow*) {
      gboolean dark = FALSE;
      g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
      return dark ? Theme::dark : Theme::light;
    });
  }
  QueryResult<PhysicalPosition> outer_position() const override {
    return ask<PhysicalPosition>([](GtkWindow* w) {
      int x = 0;
      int y = 0;
      gtk_window_get_position(w, &x, &y);
      int s = gtk_widget_get_scale_factor(GTK_WIDGET(w));
      return PhysicalPosition{x * s, y * s};
    });
  }
  QueryResult<PhysicalSize> outer_size() const override {
    return ask<PhysicalSize>([](GtkWindow* w) {
      int width = 0;
      int height = 0;
      gtk_window_get_size(w, &width, &height);
      int s = gtk_widget_get_scale_factor(GTK_WIDGET(w));
      return PhysicalSize{static_cast<std::uint32_t>(width * s), static_cast<std::uint32_t>(height * s)};
    });
  }
  QueryResult<double> scale_factor() const override {
    return ask<double>(
        [](GtkWindow* w) { return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(w))); });
  }
  QueryResult<std::optional<Monitor>> current_monitor() const override {
    return ask<std::optional<Monitor>>([](GtkWindow* w) -> std::optional<Monitor> {
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
      if (!gdk) return primary();
      GdkMonitor* m = gdk_display_get_monitor_at_window(gtk_widget_get_display(GTK_WIDGET(w)), gdk);
      if (!m) return primary();
      return monitor_of(m);
    });
  }
  QueryResult<std::optional<Monitor>> primary_monitor() const override {
    return ask<std::optional<Monitor>>([](GtkWindow*) { return primary(); });
  }
  QueryResult<std::vector<Monitor>> available_monitors() const override {
    return ask<std::vector<Monitor>>([](GtkWindow*) { return all_monitors(); });
  }

  // Main thread only.
  WebKitWebView* view() const { return view_; }
  bool alive() const { return alive_.load(); }
  void deliver(const platform::OrderedJson& message);
  void snapshot_to(const std::string& path, std::function<void(bool)> done);

 private:
  friend class GtkDesktopImpl;

  template <class F>
  OpResult act(F f) {
    if (!alive_) return std::unexpected("window closed: " + config_.label);
    on_main([this, f, keep = self_.lock()] {
      if (alive_ && window_) f(window_);
    });
    return {};
  }
  template <class T, class F>
  QueryResult<T> ask(F f) const {
    if (!alive_) return std::unexpected("window closed: " + config_.label);
    auto keep = self_.lock();
    return ask_main<T>([this, f, keep]() -> QueryResult<T> {
      if (!alive_ || !window_) return std::unexpected("window closed: " + config_.label);
      return f(window_);
    });
  }

  // A look, some time after take_focus, at whether the window holds the keyboard.
  struct FocusCheck {
    std::weak_ptr<GtkWebWindow> window;
    unsigned request = 0;
    int left = 0;
  };
  void take_focus(GtkWindow* w);
  static gboolean check_focus(gpointer data);

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_input(GtkWidget*, GdkEvent* event, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
  static void on_main_painted(WebKitUserContentManager*, gpointer result, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static void on_web_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);

  GtkDesktopImpl& desktop_;
  WindowConfig config_;
  std::weak_ptr<GtkWebWindow> self_;
  std::atomic<bool> alive_ = true;
  // What the window is filled with under its web view (main thread).
  std::optional<Rgba> background_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  // When the page's web process last ended under it, newest last (main thread only).
  std::vector<std::chrono::steady_clock::time_point> ended_;
  // Counts the calls of set_icon: only the latest call's icon is set.
  std::atomic<unsigned> icon_calls_ = 0;
  // Counts the requests for the focus; a check of an older one stops (main thread only).
  unsigned focus_request_ = 0;
  // The view's last primary-button press (main thread only).
  struct Press {
    guint button = 0;
    double x_root = 0;
    double y_root = 0;
    guint32 time = 0;
    bool held = false;
  } press_;
};

}  // namespace quillo::desktop::gtk
