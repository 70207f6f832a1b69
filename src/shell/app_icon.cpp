#include "shell/app_icon.h"

#include "cache/settings.h"

namespace quillo::shell {

void set_app_icon(const platform::App&, cache::Database& db, const std::string& palette, bool dark,
                  const std::optional<std::string>& mode) {
  (void)cache::set_setting(db, "icon_palette", palette);
  (void)cache::set_setting(db, "icon_dark", dark ? "1" : "0");
  if (mode) (void)cache::set_setting(db, "icon_mode", *mode);
}

}  // namespace quillo::shell
