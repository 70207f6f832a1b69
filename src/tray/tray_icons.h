#pragma once

#include <cstdint>

#include "platform/window.h"

namespace quillo::tray {

// The tray's two pictures, a stopwatch drawn at `size` x `size` pixels: idle (an
// outlined dial with its hand at twelve) and running (the elapsed part of the
// dial filled in the accent colour, the hand at four). Straight RGBA, transparent
// around the glyph.
inline constexpr std::uint32_t kTrayIconSize = 44;
platform::Image idle_tray_image(std::uint32_t size = kTrayIconSize);
platform::Image running_tray_image(std::uint32_t size = kTrayIconSize);

}  // namespace quillo::tray
