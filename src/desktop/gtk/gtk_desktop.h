#pragma once

#include <expected>
#include <memory>
#include <string>

#include "desktop/app_context.h"
#include "desktop/base_names.h"
#include "desktop/main_loop.h"

namespace quillo::desktop::gtk {

// The desktop on a display: GTK windows with WebKit views, an Ayatana tray icon.
// Answers an error where it is not available (no display, or a build without it).
std::expected<std::shared_ptr<Desktop>, std::string> make_gtk_desktop(const AppContext& context,
                                                                      std::shared_ptr<MainLoop> loop);

}  // namespace quillo::desktop::gtk
