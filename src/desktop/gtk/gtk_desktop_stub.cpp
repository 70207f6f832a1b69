#include "desktop/gtk/gtk_desktop.h"

namespace quillo::desktop::gtk {

std::expected<std::shared_ptr<Desktop>, std::string> make_gtk_desktop(const AppContext&, std::shared_ptr<MainLoop>) {
  return std::unexpected(std::string("the GTK desktop is not part of this build; start with --headless"));
}

}  // namespace quillo::desktop::gtk
