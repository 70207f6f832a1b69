#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "desktop/base_names.h"

namespace quillo::desktop::gtk {

// A monitor as the platform describes it, in physical pixels.
Monitor monitor_of(GdkMonitor* monitor);
std::vector<Monitor> all_monitors();
// The primary monitor, else the first; none without a display.
std::optional<Monitor> primary();
// Whether the X server's keyboard focus is on the window or inside it.
bool holds_keyboard(GdkWindow* gdk);

}  // namespace quillo::desktop::gtk
