#pragma once

#include <cstdint>

namespace quillo::commands {

// The formats of the running time in the tray title: "01:02:05", "01:02",
// "1h 02m 05s", "1h 02m".
enum class WidgetFormatKind : std::uint8_t { hh_mm_ss = 0, hh_mm = 1, hm_long = 2, h_long = 3 };

}  // namespace quillo::commands
