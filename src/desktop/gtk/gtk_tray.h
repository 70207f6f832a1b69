#pragma once

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "desktop/base_names.h"
#include "desktop/gtk/gtk_common.h"

namespace quillo::desktop::gtk {

class GtkDesktopImpl;

// The tray icon as an Ayatana AppIndicator.
//
// A tray host (a StatusNotifierWatcher on the session bus) may appear, go and come back at any
// time, and the icon is to show with each one. The indicator registers with a watcher it sees
// appear, but gives up for good when that call fails, and never calls at all when it saw the
// watcher before its own bus connection was ready (which a busy machine makes happen). So the
// tray watches for the watcher itself and, while one is there and has not taken the item,
// makes the indicator anew at growing intervals until one does.
class GtkTray final : public TrayIcon {
 public:
  GtkTray(GtkDesktopImpl& desktop, TraySpec spec) : desktop_(desktop), spec_(std::move(spec)) {}
  const std::string& id() const override { return spec_.id; }
  void build();

  OpResult set_menu(Menu menu) override {
    on_main([this, menu = std::move(menu), keep = self_.lock()]() mutable {
      spec_.menu = std::move(menu);
      rebuild_menu();
    });
    return {};
  }
  // Each setter keeps the value in spec_ as well: an indicator made anew starts from it.
  OpResult set_icon(const Image& icon) override {
    on_main([this, icon, keep = self_.lock()] {
      spec_.icon = icon;
      apply_icon(icon);
    });
    return {};
  }
  OpResult set_title(std::optional<std::string> title) override {
    on_main([this, title = std::move(title), keep = self_.lock()] {
      if (title == spec_.title) return;
      spec_.title = title;
      app_indicator_set_label(indicator_, title ? title->c_str() : "", kLabelGuide);
    });
    return {};
  }
  // AppIndicator has no tooltip; the text is kept for the accessible title.
  OpResult set_tooltip(std::optional<std::string> tooltip) override {
    on_main([this, tooltip = std::move(tooltip), keep = self_.lock()] {
      spec_.tooltip = tooltip;
      app_indicator_set_title(indicator_, tooltip ? tooltip->c_str() : "");
    });
    return {};
  }
  OpResult set_visible(bool visible) override {
    on_main([this, visible, keep = self_.lock()] {
      spec_.visible = visible;
      app_indicator_set_status(indicator_,
                               visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    });
    return {};
  }
  // AppIndicator opens its menu on any click; the flag has nothing to switch.
  OpResult set_show_menu_on_left_click(bool) override { return {}; }
  // The icon shows once a StatusNotifier host on the session bus took it.
  bool shows() const override {
    auto keep = self_.lock();
    return ask_main<bool>([this, keep]() -> QueryResult<bool> {
             gboolean connected = FALSE;
             if (indicator_) g_object_get(indicator_, "connected", &connected, nullptr);
             return connected != FALSE;
           })
        .value_or(false);
  }

 private:
  friend class GtkDesktopImpl;
  static constexpr const char* kLabelGuide = "  Tracking · 00:00:00";
  void make_indicator();
  void rebuild_menu();
  void apply_icon(const Image& icon);
  // Main thread: the watcher's name got an owner, lost it; the indicator's registration.
  void watcher_appeared();
  void watcher_vanished();
  void registration_changed(bool registered);
  void check_after(guint delay_ms);
  void check_registered();

  GtkDesktopImpl& desktop_;
  TraySpec spec_;
  std::weak_ptr<GtkTray> self_;
  AppIndicator* indicator_ = nullptr;
  std::string shown_icon_;
  guint watcher_watch_ = 0;
  bool watcher_present_ = false;
  bool registered_ = false;  // the present watcher took the item
  gulong registration_handler_ = 0;
  guint check_source_ = 0;
  guint check_delay_ms_ = 0;
  std::map<std::string, bool, std::less<>> written_icons_;
};

}  // namespace quillo::desktop::gtk
