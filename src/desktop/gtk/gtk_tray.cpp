#include "desktop/gtk/gtk_tray.h"

#include <libdbusmenu-gtk/parser.h>

#include <filesystem>

#include "desktop/gtk/gtk_desktop_impl.h"
#include "desktop/gtk/gtk_icons.h"
#include "desktop/gtk/gtk_menus.h"
#include "desktop/icon_folder.h"

namespace quillo::desktop::gtk {

void GtkTray::build() {
  std::error_code ec;
  std::filesystem::create_directories(desktop_.options().icon_folder, ec);
  indicator_ = app_indicator_new_with_path(spec_.id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                           desktop_.options().icon_folder.c_str());
  apply_icon(spec_.icon);
  if (spec_.tooltip) app_indicator_set_title(indicator_, spec_.tooltip->c_str());
  if (spec_.title) {
    shown_title_ = spec_.title;
    app_indicator_set_label(indicator_, spec_.title->c_str(), "  Tracking · 00:00:00");
  }
  rebuild_menu();
  app_indicator_set_status(indicator_,
                           spec_.visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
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
