/*
 * Checks the drawn tray images by sampling single pixels instead of comparing whole pictures.
 * Shape is read from the alpha channel at points given in a 44-unit layout, so one table of points
 * serves both icon sizes; colour is read from the red and blue bytes of one ring pixel.
 */
#include "tray/tray_icons.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillo::tray {
namespace {

// The alpha of the pixel under a point of the 44-unit layout.
int alpha_at(const platform::Image& image, double x, double y) {
  // Scaling truncates to a whole pixel, and x and y must stay below 44 to remain inside the image.
  // At 22 px the point (27.2, 28) becomes column 13, row 14, whose alpha is byte (14 * 22 + 13) *
  // 4 + 3 = 1287.
  const auto px = static_cast<std::size_t>(x * image.width / 44.0);
  const auto py = static_cast<std::size_t>(y * image.height / 44.0);
  return image.rgba[(py * image.width + px) * 4 + 3];
}

TEST(TrayIcons, idle_and_running_stopwatches_differ_where_the_elapsed_face_is) {
  struct Probe {
    const char* name;
    double x, y;  // in the 44-unit layout
    bool idle_drawn;
    bool running_drawn;
  };
  const Probe probes[] = {
      {"corner stays clear", 1, 1, false, false},
      {"left of the dial ring", 7, 25, true, true},
      {"crown above the dial", 22, 5.5, true, true},
      {"hub in the middle", 22, 25, true, true},
      {"hand at twelve, or the face's first edge", 22, 18, true, true},
      {"running hand at four", 27.2, 28, false, true},
      {"face at two o'clock is the elapsed part", 29, 21, false, true},
      {"face at eight o'clock stays empty", 15, 29, false, false},
  };
  for (std::uint32_t size : {22U, 44U}) {
    const auto idle = idle_tray_image(size);
    const auto running = running_tray_image(size);
    for (const auto* image : {&idle, &running}) {
      ASSERT_EQ(image->width, size);
      ASSERT_EQ(image->height, size);
      // These are assertions because alpha_at indexes the buffer unchecked; a wrong size has to
      // end the test before the probes read it.
      ASSERT_EQ(image->rgba.size(), std::size_t{size} * size * 4);
    }
    for (const auto& probe : probes) {
      SCOPED_TRACE(std::string(probe.name) + " at " + std::to_string(size) + " px");
      EXPECT_EQ(alpha_at(idle, probe.x, probe.y) >= 128, probe.idle_drawn)
          << alpha_at(idle, probe.x, probe.y);
      EXPECT_EQ(alpha_at(running, probe.x, probe.y) >= 128, probe.running_drawn)
          << alpha_at(running, probe.x, probe.y);
    }
  }
}

TEST(TrayIcons, idle_is_blue_and_running_is_red) {
  const auto idle = idle_tray_image();
  const auto running = running_tray_image();
  EXPECT_EQ(idle.width, kTrayIconSize);
  // The colour of the ring's pixel left of the dial.
  const std::size_t at = (25 * kTrayIconSize + 7) * 4;
  EXPECT_GT(idle.rgba[at + 2], idle.rgba[at]);
  EXPECT_GT(running.rgba[at], running.rgba[at + 2]);
}

}  // namespace
}  // namespace quillo::tray
