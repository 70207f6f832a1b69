/*
 * Stands in for the GTK desktop in a build without it: no display is reported and creation answers
 * an error.
 */
#include "desktop/gtk/gtk_desktop.h"

namespace quillo::desktop::gtk {

bool display_available() { return false; }

std::expected<std::shared_ptr<GtkDesktop>, std::string> make_gtk_desktop(const AppContext&, GtkOptions) {
  return std::unexpected(std::string("the GTK desktop is not part of this build; start with --headless"));
}

}  // namespace quillo::desktop::gtk
