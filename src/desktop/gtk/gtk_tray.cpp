#include "desktop/gtk/gtk_tray.h"

#include <libdbusmenu-gtk/parser.h>

#include <algorithm>
#include <filesystem>

#include "desktop/gtk/gtk_desktop_impl.h"
#include "desktop/gtk/gtk_icons.h"
#include "desktop/gtk/gtk_menus.h"
#include "desktop/icon_folder.h"

namespace quillo::desktop::gtk {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
// The first look after a watcher appeared, and the longest interval the looks grow to.
constexpr guint kFirstCheckMs = 2000;
constexpr guint kLongestCheckMs = 30000;

using WeakTray = std::weak_ptr<GtkTray>;
void delete_weak_tray(gpointer data) { delete static_cast<WeakTray*>(data); }

}  // namespace

void GtkTray::build() {
  make_indicator();
  watcher_watch_ = g_bus_watch_name(
      G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        if (auto t = static_cast<WeakTray*>(data)->lock()) t->watcher_appeared();
      },
      [](GDBusConnection*, const gchar*, gpointer data) {
        if (auto t = static_cast<WeakTray*>(data)->lock()) t->watcher_vanished();
      },
      new WeakTray(self_), delete_weak_tray);
}

void GtkTray::make_indicator() {
  if (indicator_) {
    g_signal_handler_disconnect(indicator_, registration_handler_);
    // Disposed now rather than at its last reference, which its calls in flight hold off (and a
    // call it lost holds for good): the new indicator exports the same object paths. Its menu
    // server is let go first: the disposal releases it without forgetting it, and would release
    // it a second time when the last reference goes.
    g_object_set(indicator_, "dbus-menu-server", nullptr, nullptr);
    g_object_run_dispose(G_OBJECT(indicator_));
    g_object_unref(indicator_);
    indicator_ = nullptr;
    shown_icon_.clear();
  }
  registered_ = false;
  std::error_code ec;
  std::filesystem::create_directories(desktop_.options().icon_folder, ec);
  indicator_ = app_indicator_new_with_path(spec_.id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                           desktop_.options().icon_folder.c_str());
  registration_handler_ = g_signal_connect_data(
      indicator_, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
      G_CALLBACK(+[](AppIndicator*, gboolean registered, gpointer data) {
        if (auto t = static_cast<WeakTray*>(data)->lock()) t->registration_changed(registered != FALSE);
      }),
      new WeakTray(self_), [](gpointer data, GClosure*) { delete_weak_tray(data); }, GConnectFlags{});
  apply_icon(spec_.icon);
  if (spec_.tooltip) app_indicator_set_title(indicator_, spec_.tooltip->c_str());
  if (spec_.title) app_indicator_set_label(indicator_, spec_.title->c_str(), kLabelGuide);
  rebuild_menu();
  app_indicator_set_status(indicator_,
                           spec_.visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
}

void GtkTray::watcher_appeared() {
  watcher_present_ = true;
  check_after(kFirstCheckMs);
}

void GtkTray::watcher_vanished() {
  watcher_present_ = false;
  registered_ = false;
  if (check_source_) g_source_remove(check_source_);
  check_source_ = 0;
}

void GtkTray::registration_changed(bool registered) {
  registered_ = registered;
  if (registered && check_source_) {
    g_source_remove(check_source_);
    check_source_ = 0;
  }
}

void GtkTray::check_after(guint delay_ms) {
  if (check_source_) g_source_remove(check_source_);
  check_delay_ms_ = delay_ms;
  check_source_ = g_timeout_add_full(
      G_PRIORITY_DEFAULT, delay_ms,
      [](gpointer data) -> gboolean {
        if (auto t = static_cast<WeakTray*>(data)->lock()) {
          t->check_source_ = 0;
          t->check_registered();
        }
        return G_SOURCE_REMOVE;
      },
      new WeakTray(self_), delete_weak_tray);
}

// A watcher is there and has not taken the item since it appeared: the indicator either lost
// its call or never made one, and makes no other until a watcher appears again.
void GtkTray::check_registered() {
  if (!watcher_present_ || registered_) return;
  make_indicator();
  check_after(std::min(check_delay_ms_ * 2, kLongestCheckMs));
}

void GtkTray::apply_icon(const Image& icon) {
  if (!indicator_ || icon.rgba.empty()) return;
  // Files are named by their content: an image seen before is switched to by name only.
  std::string name =
      "quillo-tray-" +
      sha256_base64(std::string_view(reinterpret_cast<const char*>(icon.rgba.data()), icon.rgba.size()))
          .substr(0, 16);
  for (char& c : name)
    if (c == '/' || c == '+' || c == '=') c = '_';
  if (name == shown_icon_) return;
  if (!written_icons_.contains(name)) {
    GdkPixbuf* pixbuf = pixbuf_of(icon);
    if (!pixbuf) return;
    gchar* png = nullptr;
    gsize png_size = 0;
    GError* error = nullptr;
    gboolean encoded = gdk_pixbuf_save_to_buffer(pixbuf, &png, &png_size, "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!encoded) {
      report_failure("tray icon", error ? error->message : "cannot encode the icon");
      if (error) g_error_free(error);
      return;
    }
    // Replaced by a rename inside the folder: a link planted under the name is never followed.
    auto written =
        write_file_replacing(desktop_.options().icon_folder, name + ".png", std::string_view(png, png_size));
    g_free(png);
    if (!written) {
      report_failure("tray icon", written.error());
      return;
    }
    written_icons_[name] = true;
  }
  app_indicator_set_icon_full(indicator_, name.c_str(), spec_.tooltip ? spec_.tooltip->c_str() : "");
  shown_icon_ = name;
}

void GtkTray::rebuild_menu() {
  if (!indicator_) return;
  GtkWidget* menu = gtk_menu_new();
  // AppIndicator reports no clicks on the icon: the popover opens from the menu's
  // first item, which a middle click on the icon activates too.
  GtkWidget* popover = gtk_menu_item_new_with_label("Show timer");
  auto keep = self_;
  connect_activate(
      popover,
      [this, keep](const std::string&) {
        if (!keep.lock()) return;
        TrayIconEvent event;
        event.kind = TrayIconEvent::Kind::click;
        event.button = MouseButton::left;
        event.state = ButtonState::up;
        desktop_.tray_icon_event(spec_, event);
      },
      "");
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), popover);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  fill_menu(GTK_MENU_SHELL(menu), spec_.menu.entries, nullptr, [this, keep](const std::string& id) {
    if (keep.lock()) desktop_.menu_event(spec_.on_menu_event, id);
  });
  gtk_widget_show_all(menu);
  // The middle-click target belongs to the menu being replaced, which goes with it:
  // the indicator must not look at it once the new menu is set.
  app_indicator_set_secondary_activate_target(indicator_, nullptr);
  app_indicator_set_menu(indicator_, GTK_MENU(menu));
  app_indicator_set_secondary_activate_target(indicator_, popover);
  // The indicator exported the menu's entries as it took it. A panel's click on one of them
  // carries the time of the click, which the window it shows is presented with.
  GList* entries = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* l = entries; l; l = l->next) {
    DbusmenuMenuitem* exported = dbusmenu_gtk_parse_get_cached_item(GTK_WIDGET(l->data));
    if (!exported) continue;
    auto* tray = new std::weak_ptr<GtkTray>(self_);
    g_signal_connect_data(
        exported, DBUSMENU_MENUITEM_SIGNAL_EVENT,
        G_CALLBACK(+[](DbusmenuMenuitem*, gchar* name, GVariant*, guint time, gpointer data) -> gboolean {
          auto t = static_cast<std::weak_ptr<GtkTray>*>(data)->lock();
          if (t && name && std::string_view(name) == DBUSMENU_MENUITEM_EVENT_ACTIVATED)
            t->desktop_.tray_entry_clicked(time);
          return FALSE;  // the entry is activated as usual
        }),
        tray, [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<GtkTray>*>(data); },
        GConnectFlags{});
  }
  g_list_free(entries);
}

}  // namespace quillo::desktop::gtk
