#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cache/database.h"
#include "platform/app.h"
#include "platform/window.h"

namespace quillo::shell {

// Command `set_app_icon`: stores the palette, the dark flag and, when given, the
// theme mode (each write's failure ignored; the command never fails), then puts
// the palette's image on every window. Only `dark` picks the variant.
void set_app_icon(const platform::App& app, cache::Database& db, const std::string& palette, bool dark,
                  const std::optional<std::string>& mode);

// The stored palette and colour mode: `dark` set for mode "dark"/"light",
// `follows_system` for "system", else neither and `stored_dark` is the last
// variant a page chose.
struct StoredLook {
  std::string palette;
  std::optional<bool> dark;
  bool follows_system = false;
  bool stored_dark = false;
};
StoredLook stored_look(cache::Database& db);

// The stored choice again, at start-up: "quillo" and light where nothing usable
// is stored; mode "dark"/"light" decides, "system" follows the main window's theme. A look a
// page chose (set_app_icon) after the stored one was read is left in place. Any thread.
void apply_stored_app_icon(const platform::App& app, cache::Database& db);

// One of the ten embedded PNGs; a palette outside the five (compared exactly)
// gives the light "oru" image.
std::span<const unsigned char> app_icon_png(std::string_view palette, bool dark);

// The PNG as RGBA pixels; none when it does not decode.
std::optional<platform::Image> decode_png(std::span<const unsigned char> png);

// Sets the image on every window that exists now; every failure is ignored.
void apply_app_icon(const platform::App& app, std::span<const unsigned char> png);

namespace detail {
struct EmbeddedIcon {
  std::string_view name;  // "{palette}-dark" or "{palette}-light"
  std::span<const unsigned char> png;
};
const std::vector<EmbeddedIcon>& embedded_icons();
}  // namespace detail

}  // namespace quillo::shell
