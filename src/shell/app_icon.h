#pragma once

#include <optional>
#include <string>

#include "cache/database.h"
#include "platform/app.h"

namespace quillo::shell {

// Command `set_app_icon`: stores the palette, the dark flag and, when given, the
// theme mode (each write's failure ignored; the command never fails). Drawing
// the palette's image into the windows joins with the embedded icon images.
void set_app_icon(const platform::App& app, cache::Database& db, const std::string& palette, bool dark,
                  const std::optional<std::string>& mode);

}  // namespace quillo::shell
