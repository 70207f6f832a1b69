#pragma once
// Whether a page has painted, and what a snapshot of it shows, for tests on a display.
#include <cairo.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <unordered_map>

namespace quillo::testing {

// The share of pixels that differ from the picture's most common colour (its
// background); 0 for a blank picture or a file that is not a PNG.
inline double varied_share(const std::filesystem::path& png) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return 0;
  }
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  std::unordered_map<std::uint32_t, std::size_t> counts;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned char* p =
          data + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * 4;
      ++counts[std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
               std::uint32_t{p[3]} << 24];
    }
  }
  cairo_surface_destroy(surface);
  std::size_t background = 0;
  for (const auto& [colour, count] : counts) background = std::max(background, count);
  const auto total = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  return total == 0 ? 0 : static_cast<double>(total - background) / static_cast<double>(total);
}

// A page script (an async function body): false until the page has loaded and
// its front end put something in #root; then waits for its opening animations to
// end (at most 3 s of them) and answers true.
inline constexpr const char* kPagePaintedScript = R"JS(
const root = document.querySelector("#root");
if (document.readyState !== "complete" || !root || root.childElementCount === 0) return false;
const ended = Promise.all(document.getAnimations().map((a) => a.finished.catch(() => {})));
await Promise.race([ended, new Promise((r) => setTimeout(r, 3000))]);
return true;
)JS";

}  // namespace quillo::testing
