/*
 * Hands out the version string that the build compiles into the program.
 */
#include "desktop/app_version.h"

#ifndef QUILLO_APP_VERSION
#error "QUILLO_APP_VERSION is set by the build from config/app.json"
#endif

namespace quillo::desktop {

std::string_view app_version() { return QUILLO_APP_VERSION; }

}  // namespace quillo::desktop
