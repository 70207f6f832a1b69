#pragma once

#include <string_view>

namespace quillo::desktop {

// The version of this program ("1.0.9"), from the application configuration.
// It sits alone in its own library so that a test program can be linked with
// another version.
std::string_view app_version();

}  // namespace quillo::desktop
