/*
 * Builds GTK menus from plain menu entries and wires up their activations. fill_menu walks the
 * entries in order and recurses into submenus with the same accelerator group and callback.
 * Ordinary and check items report their id to the caller's callback, while predefined ones act on
 * the active window or the main loop and never reach it. Shortcut text is first put into GTK's own
 * notation; text that GTK cannot parse leaves the item without a shortcut.
 */
#include "desktop/gtk/gtk_menus.h"

#include <webkit2/webkit2.h>

#include <map>
#include <string_view>

namespace quillo::desktop::gtk {

namespace {

// Heap copy of the callback and the id, owned by one item's signal handler, so an activation does
// not depend on the caller's arguments still existing.
struct ActivateData {
  std::function<void(const std::string&)> activate;
  std::string id;
};

// "CmdOrCtrl+," -> "<Control>comma"; empty when the text names no key GTK knows.
std::string gtk_accelerator(std::string_view text) {
  std::string out;
  std::string key;
  while (!text.empty()) {
    // The search starts at 1, so each pass takes at least one character and the loop ends. For
    // "CmdOrCtrl+," the first pass adds "<Control>" and leaves ","; the second finds no further
    // plus and makes "," the key.
    auto plus = text.find('+', 1);
    std::string_view part = text.substr(0, plus);
    text = plus == std::string_view::npos ? std::string_view() : text.substr(plus + 1);
    if (text.empty()) {
      key = part;
      break;
    }
    if (part == "CmdOrCtrl" || part == "Ctrl" || part == "Control" || part == "CommandOrControl")
      out += "<Control>";
    else if (part == "Shift")
      out += "<Shift>";
    else if (part == "Alt")
      out += "<Alt>";
  }
  // GTK's parser wants key names rather than punctuation, and single letters go in as lower case:
  // "Ctrl+Shift+Z" becomes "<Control><Shift>z". Longer names such as "F5" pass unchanged.
  if (key == ",")
    key = "comma";
  else if (key == ".")
    key = "period";
  else if (key.size() == 1)
    key = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
  guint keyval = 0;
  GdkModifierType mods{};
  std::string accel = out + key;
  gtk_accelerator_parse(accel.c_str(), &keyval, &mods);
  return keyval == 0 ? std::string() : accel;
}

// The focused web view's editing command, or the quit of the loop.
void run_predefined(const std::string& which) {
  if (which == "quit") {
    gtk_main_quit();
    return;
  }
  GtkWindow* active = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next)
    if (gtk_window_is_active(GTK_WINDOW(l->data))) active = GTK_WINDOW(l->data);
  g_list_free(toplevels);
  if (!active) return;
  // Only a web view that is the window's direct child is found; wrapping it in another container
  // would silence the editing entries.
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(active));
  if (!child || !WEBKIT_IS_WEB_VIEW(child)) return;
  static const std::map<std::string, const char*, std::less<>> commands = {
      {"undo", WEBKIT_EDITING_COMMAND_UNDO},   {"redo", WEBKIT_EDITING_COMMAND_REDO},
      {"cut", WEBKIT_EDITING_COMMAND_CUT},     {"copy", WEBKIT_EDITING_COMMAND_COPY},
      {"paste", WEBKIT_EDITING_COMMAND_PASTE}, {"select_all", WEBKIT_EDITING_COMMAND_SELECT_ALL}};
  auto it = commands.find(which);
  if (it != commands.end()) webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(child), it->second);
}

const char* predefined_label(const std::string& which) {
  static const std::map<std::string, const char*, std::less<>> labels = {
      {"undo", "Undo"}, {"redo", "Redo"},         {"cut", "Cut"},
      {"copy", "Copy"}, {"paste", "Paste"},       {"select_all", "Select All"},
      {"quit", "Quit"}, {"minimize", "Minimize"}, {"close_window", "Close Window"}};
  auto it = labels.find(which);
  // For an unknown name the result points into `which` itself, so it is valid only as long as that
  // string.
  return it == labels.end() ? which.c_str() : it->second;
}

const char* predefined_accelerator(const std::string& which) {
  static const std::map<std::string, const char*, std::less<>> accels = {
      {"undo", "<Control>z"},  {"redo", "<Control><Shift>z"}, {"cut", "<Control>x"}, {"copy", "<Control>c"},
      {"paste", "<Control>v"}, {"select_all", "<Control>a"},  {"quit", "<Control>q"}};
  auto it = accels.find(which);
  return it == accels.end() ? nullptr : it->second;
}

void add_accelerator(GtkWidget* item, GtkAccelGroup* accel, const std::string& text) {
  if (!accel || text.empty()) return;
  guint key = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(text.c_str(), &key, &mods);
  if (key != 0) gtk_widget_add_accelerator(item, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
}

}  // namespace

void connect_activate(GtkWidget* item, const std::function<void(const std::string&)>& activate,
                      std::string id) {
  auto* data = new ActivateData{activate, std::move(id)};
  // GLib runs the last callback when the handler is disconnected, at the latest with the item's
  // end, and that frees `data`; nobody else may delete it.
  g_signal_connect_data(
      item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
        auto* d = static_cast<ActivateData*>(p);
        d->activate(d->id);
      }),
      data, [](gpointer p, GClosure*) { delete static_cast<ActivateData*>(p); }, GConnectFlags{});
}

void fill_menu(GtkMenuShell* shell, const std::vector<MenuEntry>& entries, GtkAccelGroup* accel,
               const std::function<void(const std::string&)>& activate) {
  for (const auto& entry : entries) {
    GtkWidget* item = nullptr;
    switch (entry.kind) {
      case MenuEntry::Kind::separator:
        item = gtk_separator_menu_item_new();
        break;
      case MenuEntry::Kind::submenu: {
        item = gtk_menu_item_new_with_label(entry.text.c_str());
        GtkWidget* sub = gtk_menu_new();
        if (accel) gtk_menu_set_accel_group(GTK_MENU(sub), accel);
        // The submenu's shortcuts land in the same group as its parent's, so they work without the
        // menu being open.
        fill_menu(GTK_MENU_SHELL(sub), entry.children, accel, activate);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
        break;
      }
      case MenuEntry::Kind::predefined: {
        if (entry.predefined == "separator") {
          item = gtk_separator_menu_item_new();
          break;
        }
        item = gtk_menu_item_new_with_label(entry.text.empty() ? predefined_label(entry.predefined)
                                                               : entry.text.c_str());
        if (const char* a = predefined_accelerator(entry.predefined)) add_accelerator(item, accel, a);
        std::string which = entry.predefined;
        connect_activate(
            item, [](const std::string& w) { run_predefined(w); }, which);
        break;
      }
      case MenuEntry::Kind::check:
        item = gtk_check_menu_item_new_with_label(entry.text.c_str());
        // Setting a check item active emits "activate" when the state changes, so this must come
        // before the handler is connected; otherwise building a menu with a checked entry would
        // call `activate` as if the user had clicked.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
        connect_activate(item, activate, entry.id);
        break;
      case MenuEntry::Kind::item:
        item = gtk_menu_item_new_with_label(entry.text.c_str());
        if (entry.accelerator) add_accelerator(item, accel, gtk_accelerator(*entry.accelerator));
        connect_activate(item, activate, entry.id);
        break;
    }
    gtk_widget_set_sensitive(item, entry.enabled);
    gtk_menu_shell_append(shell, item);
  }
}

}  // namespace quillo::desktop::gtk
