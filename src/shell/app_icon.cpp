/*
 * Picks an embedded PNG for a palette and a light or dark look, decodes it and sets it on the
 * desktop's windows. A page's choice goes through set_app_icon, which also saves it, while
 * apply_stored_app_icon restores the saved look. The two can overlap, so a counter of choices
 * keeps the restored look from replacing a newer one.
 */
#include "shell/app_icon.h"

#include <png.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "cache/settings.h"

namespace quillo::shell {

namespace {

constexpr std::string_view kDefaultPalette = "quillo";

std::optional<std::string> stored(cache::Database& db, std::string_view key) {
  auto value = cache::get_setting(db, key);
  if (!value) return std::nullopt;
  return *value;
}

}  // namespace

// Palette "quillo" with dark set looks for "quillo-dark". An unknown name falls back to
// "oru-light", and the span is empty if that is absent too.
std::span<const unsigned char> app_icon_png(std::string_view palette, bool dark) {
  const std::string wanted = std::string(palette) + (dark ? "-dark" : "-light");
  const auto& icons = detail::embedded_icons();
  for (const auto& icon : icons)
    if (icon.name == wanted) return icon.png;
  for (const auto& icon : icons)
    if (icon.name == "oru-light") return icon.png;
  return {};
}

std::optional<platform::Image> decode_png(std::span<const unsigned char> png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) return std::nullopt;
  // The format is set between the two read calls so that libpng converts any PNG to 8-bit RGBA.
  // PNG_IMAGE_SIZE depends on it: a 16 by 16 image needs 1024 bytes.
  image.format = PNG_FORMAT_RGBA;
  platform::Image out;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

namespace {

// Counts the looks the pages chose (set_app_icon); the stored look read before a page's
// choice is not put on the windows after it.
std::atomic<unsigned> chosen_looks{0};

// Sets the image on every window unless a page chose a look since `seen_choices` was read.
void apply_app_icon_unless_chosen(const platform::App& app, std::span<const unsigned char> png,
                                  std::optional<unsigned> seen_choices) {
  auto* desktop = app.desktop();
  if (desktop == nullptr) return;
  // The stored look applied at start-up and the page's same choice a moment later decode the
  // one embedded image once; the windows get the images in the order of the calls.
  static std::mutex decoding;
  // The cache compares the address and size of the bytes and not their content, so callers must
  // pass data that stays in place unchanged.
  static std::span<const unsigned char> last_png;
  static std::shared_ptr<const platform::Image> last_image;
  std::lock_guard lock(decoding);
  // Checked under the lock: a choice counted later has to wait for it, and so sets its own icon
  // after this one.
  if (seen_choices && *seen_choices != chosen_looks.load()) return;
  // A failed decode leaves last_image null, so the same bytes are tried again next time.
  if (!last_image || last_png.data() != png.data() || last_png.size() != png.size()) {
    auto decoded = decode_png(png);
    last_image = decoded ? std::make_shared<const platform::Image>(std::move(*decoded)) : nullptr;
    last_png = png;
  }
  if (!last_image) return;
  for (const auto& window : desktop->windows()) {
    if (window) (void)window->set_icon(*last_image);
  }
}

}  // namespace

void apply_app_icon(const platform::App& app, std::span<const unsigned char> png) {
  apply_app_icon_unless_chosen(app, png, std::nullopt);
}

void set_app_icon(const platform::App& app, cache::Database& db, const std::string& palette, bool dark,
                  const std::optional<std::string>& mode) {
  // Counted before anything is saved or applied, so a restore already under way sees the change as
  // early as possible.
  ++chosen_looks;
  (void)cache::set_setting(db, "icon_palette", palette);
  (void)cache::set_setting(db, "icon_dark", dark ? "1" : "0");
  // Without a mode the stored one is kept.
  if (mode) (void)cache::set_setting(db, "icon_mode", *mode);
  apply_app_icon(app, app_icon_png(palette, dark));
}

StoredLook stored_look(cache::Database& db) {
  StoredLook look;
  look.palette = stored(db, "icon_palette").value_or(std::string(kDefaultPalette));
  const std::optional<std::string> mode = stored(db, "icon_mode");
  if (mode == "dark") {
    look.dark = true;
  } else if (mode == "light") {
    look.dark = false;
  } else if (mode == "system") {
    look.follows_system = true;
  }
  // Used when the mode is missing or unknown, since then neither dark nor follows_system is set
  // above.
  look.stored_dark = stored(db, "icon_dark") == "1";
  return look;
}

void apply_stored_app_icon(const platform::App& app, cache::Database& db) {
  // Must be read before the settings: if it reads 0 and a page then chooses, the counter is 1 and
  // the older look is discarded.
  const unsigned seen_choices = chosen_looks.load();
  const StoredLook look = stored_look(db);
  std::optional<bool> dark = look.dark;
  if (look.follows_system) {
    auto main = app.window("main");
    auto theme =
        main ? main->theme() : platform::QueryResult<platform::Theme>(std::unexpected(std::string()));
    // A missing main window or a failed theme query counts as light; stored_dark is not consulted
    // when following the system.
    dark = theme && *theme == platform::Theme::dark;
  }
  apply_app_icon_unless_chosen(app, app_icon_png(look.palette, dark.value_or(look.stored_dark)),
                               seen_choices);
}

}  // namespace quillo::shell
