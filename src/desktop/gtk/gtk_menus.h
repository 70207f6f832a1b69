#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "desktop/base_names.h"

namespace quillo::desktop::gtk {

// Appends GTK menu items for `entries` to `shell`; activations call `activate(id)`.
void fill_menu(GtkMenuShell* shell, const std::vector<MenuEntry>& entries, GtkAccelGroup* accel,
               const std::function<void(const std::string&)>& activate);

// Calls `activate(id)` when the item is activated.
void connect_activate(GtkWidget* item, const std::function<void(const std::string&)>& activate,
                      std::string id);

}  // namespace quillo::desktop::gtk
