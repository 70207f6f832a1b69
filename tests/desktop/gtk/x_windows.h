#pragma once
// What X itself holds of this process's windows, read through a connection of the test's own
// (kept out of the test's file: X's macros would break other headers).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillo::testing {

struct OwnWindow {
  unsigned long id = 0;
  std::string title;
  // The sizes of the images in the window's _NET_WM_ICON, in their order.
  std::vector<std::pair<unsigned long, unsigned long>> icon_sizes;
};

// The top-level windows of this process (_NET_WM_PID) that carry a title, pop-ups left out.
std::vector<OwnWindow> own_windows();

// The colour (0xRRGGBB) of one pixel of a window as the screen shows it; none while the
// window is not viewable.
std::optional<std::uint32_t> screen_pixel(unsigned long window, int x, int y);

}  // namespace quillo::testing
