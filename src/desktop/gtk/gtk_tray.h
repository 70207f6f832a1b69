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
  OpResult set_icon(const Image& icon) override {
    on_main([this, icon, keep = self_.lock()] { apply_icon(icon); });
    return {};
  }
  OpResult set_title(std::optional<std::string> title) override {
    on_main([this, title = std::move(title), keep = self_.lock()] {
      if (title == shown_title_) return;
      shown_title_ = title;
      app_indicator_set_label(indicator_, title ? title->c_str() : "", "  Tracking · 00:00:00");
    });
    return {};
  }
  // AppIndicator has no tooltip; the text is kept for the accessible title.
  OpResult set_tooltip(std::optional<std::string> tooltip) override {
    on_main([this, tooltip = std::move(tooltip), keep = self_.lock()] {
      app_indicator_set_title(indicator_, tooltip ? tooltip->c_str() : "");
    });
    return {};
  }
  OpResult set_visible(bool visible) override {
    on_main([this, visible, keep = self_.lock()] {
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
  void rebuild_menu();
  void apply_icon(const Image& icon);

  GtkDesktopImpl& desktop_;
  TraySpec spec_;
  std::weak_ptr<GtkTray> self_;
  AppIndicator* indicator_ = nullptr;
  std::string shown_icon_;
  std::optional<std::string> shown_title_;
  std::map<std::string, bool, std::less<>> written_icons_;
};

}  // namespace quillo::desktop::gtk
