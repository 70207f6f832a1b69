/*
 * Describes GDK's monitors in device pixels and finds out from the X server, by climbing its
 * window tree, whether a window has the keyboard.
 */
#include "desktop/gtk/gtk_screen.h"

#include <gdk/gdkx.h>

namespace quillo::desktop::gtk {

Monitor monitor_of(GdkMonitor* monitor) {
  Monitor m;
  // GDK gives null for an unknown model, which a std::string must not be assigned.
  if (const char* model = gdk_monitor_get_model(monitor)) m.name = model;
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry;
  GdkRectangle work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  m.scale_factor = scale;
  // GDK measures in logical units: at scale 2, a 1920x1080 monitor at x 1920 becomes 3840x2160 at
  // x 3840.
  m.position = {geometry.x * scale, geometry.y * scale};
  m.size = {static_cast<std::uint32_t>(geometry.width * scale),
            static_cast<std::uint32_t>(geometry.height * scale)};
  m.work_area_position = {work.x * scale, work.y * scale};
  m.work_area_size = {static_cast<std::uint32_t>(work.width * scale),
                      static_cast<std::uint32_t>(work.height * scale)};
  return m;
}

std::vector<Monitor> all_monitors() {
  std::vector<Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
    out.push_back(monitor_of(gdk_display_get_monitor(display, i)));
  return out;
}

std::optional<Monitor> primary() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  // GDK returns null when no monitor is marked primary.
  if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  if (!m) return std::nullopt;
  return monitor_of(m);
}

bool holds_keyboard(GdkWindow* gdk) {
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  const ::Window target = GDK_WINDOW_XID(gdk);
  ::Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  bool inside = false;
  // A window may be destroyed during the climb; untrapped, the resulting X error would by default
  // end the program.
  gdk_x11_display_error_trap_push(gdk_window_get_display(gdk));
  // Focus may sit on a descendant, so each ancestor is compared too. None and PointerRoot are
  // special values, not windows to query.
  for (::Window w = focus; w != None && w != PointerRoot && !inside;) {
    if (w == target) {
      inside = true;
      break;
    }
    ::Window root = None;
    ::Window parent = None;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, w, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    // The next step would be the root, above every top-level window.
    if (parent == root) break;
    w = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(gdk_window_get_display(gdk));
  return inside;
}

}  // namespace quillo::desktop::gtk
