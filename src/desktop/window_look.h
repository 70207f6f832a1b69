#pragma once

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

// How a window looks before its page has painted: the colour the window and its web view are
// filled with, and whether the window asks for a visual with an alpha channel. No GTK here, so
// it is tested without a display.
namespace quillo::desktop {

struct Rgba {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
  bool operator==(const Rgba&) const = default;
};

// "#rrggbb" (either case); none for anything else.
std::optional<Rgba> parse_hex_colour(std::string_view text);

// The pages' background colour per palette, light and dark, as the front end's themes have it.
struct PageBackground {
  Rgba light;
  Rgba dark;
};
using PageBackgrounds = std::map<std::string, PageBackground, std::less<>>;
// {"palette": {"light": "#rrggbb", "dark": "#rrggbb"}, ...}; entries that do not read are left out.
PageBackgrounds page_backgrounds_from(const nlohmann::json& table);

// The colours the program knows at start: the stored palette's (the first palette of the
// table where it names none the table has), and whether dark is chosen (none: the desktop's
// own preference decides).
struct StartColours {
  Rgba light;
  Rgba dark;
  std::optional<bool> dark_mode;
};
std::optional<StartColours> start_colours(const PageBackgrounds& table, std::string_view palette,
                                          std::string_view fallback_palette, std::optional<bool> dark_mode);

struct WindowLook {
  bool rgba_visual = false;
  Rgba background;  // the window's and the web view's
};

// A transparent window on a screen that composites and offers an alpha visual gets that visual
// and a clear background: the page's rounded card shows with nothing in its corners. Any other
// window is filled with the page's background colour, opaque, from its first frame.
WindowLook window_look(bool transparent, bool composited, bool alpha_visual_available,
                       const Rgba& page_colour);

}  // namespace quillo::desktop
