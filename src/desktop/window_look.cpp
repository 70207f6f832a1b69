/*
 * Turns a JSON table of theme colours into typed page backgrounds and settles what a window is
 * filled with at its start. Hex texts pass through parse_hex_colour into page_backgrounds_from,
 * whose table start_colours then searches; window_look takes a page colour and chooses between a
 * clear and an opaque fill. The functions share no state, and a colour that does not read yields
 * none or a dropped entry.
 */
#include "desktop/window_look.h"

#include <nlohmann/json.hpp>

namespace quillo::desktop {

namespace {

std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// Needs at least two characters, which the length check in parse_hex_colour ensures. "80" gives 8
// * 16 + 0 = 128, and 128 / 255.0 is about 0.502.
std::optional<double> channel(std::string_view two) {
  auto high = hex_digit(two[0]);
  auto low = hex_digit(two[1]);
  if (!high || !low) return std::nullopt;
  return (*high * 16 + *low) / 255.0;
}

}  // namespace

std::optional<Rgba> parse_hex_colour(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  auto red = channel(text.substr(1, 2));
  auto green = channel(text.substr(3, 2));
  auto blue = channel(text.substr(5, 2));
  if (!red || !green || !blue) return std::nullopt;
  return Rgba{*red, *green, *blue, 1};
}

PageBackgrounds page_backgrounds_from(const nlohmann::json& table) {
  PageBackgrounds out;
  if (!table.is_object()) return out;
  for (const auto& [palette, modes] : table.items()) {
    if (!modes.is_object() || !modes.contains("light") || !modes.contains("dark")) continue;
    const auto& light = modes["light"];
    const auto& dark = modes["dark"];
    if (!light.is_string() || !dark.is_string()) continue;
    auto l = parse_hex_colour(light.get<std::string>());
    auto d = parse_hex_colour(dark.get<std::string>());
    // A palette is stored only with both colours, so start_colours never meets a half-filled
    // entry.
    if (l && d) out.emplace(palette, PageBackground{*l, *d});
  }
  return out;
}

std::optional<StartColours> start_colours(const PageBackgrounds& table, std::string_view palette,
                                          std::string_view fallback_palette, std::optional<bool> dark_mode) {
  auto it = table.find(palette);
  if (it == table.end()) it = table.find(fallback_palette);
  if (it == table.end()) return std::nullopt;
  return StartColours{it->second.light, it->second.dark, dark_mode};
}

WindowLook window_look(bool transparent, bool composited, bool alpha_visual_available,
                       const Rgba& page_colour) {
  if (transparent && composited && alpha_visual_available) return WindowLook{true, Rgba{0, 0, 0, 0}};
  // Copied so that a page colour with a lower alpha still fills the window opaquely.
  Rgba opaque = page_colour;
  opaque.alpha = 1;
  return WindowLook{false, opaque};
}

}  // namespace quillo::desktop
