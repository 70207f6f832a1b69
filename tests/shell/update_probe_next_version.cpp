// The version of the next release, linked into the probe in place of the
// configured one.
#include "desktop/app_version.h"

namespace quillo::desktop {

std::string_view app_version() { return "1.1.0"; }

}  // namespace quillo::desktop
