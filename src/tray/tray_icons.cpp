#include "tray/tray_icons.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace quillo::tray {

namespace {

// The glyph is laid out on a 44-unit square; a shape is a signed distance in units
// (negative inside), and its coverage of a pixel follows from the distance in pixels.
constexpr double kUnits = 44;
constexpr double kCx = 22;
constexpr double kCy = 25;
constexpr double kDialRadius = 15;
constexpr double kRingWidth = 3.5;

struct Colour {
  std::uint8_t r, g, b;
};
constexpr Colour kIdle{52, 120, 246};
constexpr Colour kRunning{202, 85, 81};

double segment(double x, double y, double ax, double ay, double bx, double by, double half_width) {
  const double px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
  const double t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(px - t * dx, py - t * dy) - half_width;
}

double ring(double x, double y) {
  return std::abs(std::hypot(x - kCx, y - kCy) - kDialRadius) - kRingWidth / 2;
}

// The crown on top and the button at two o'clock.
double buttons(double x, double y) {
  const double crown = segment(x, y, kCx - 3.5, 5.5, kCx + 3.5, 5.5, 1.75);
  const double stem = segment(x, y, kCx, 5.5, kCx, kCy - kDialRadius, 1.5);
  const double angle = std::numbers::pi / 4;
  const double bx = kCx + std::sin(angle) * (kDialRadius + 2.5),
               by = kCy - std::cos(angle) * (kDialRadius + 2.5);
  const double side = segment(x, y, bx - 1.2, by - 1.2, bx + 1.2, by + 1.2, 1.5);
  return std::min({crown, stem, side});
}

// The hand from the centre towards `angle` (radians clockwise from twelve).
double hand(double x, double y, double angle) {
  const double length = kDialRadius - 5;
  return std::min(
      segment(x, y, kCx, kCy, kCx + std::sin(angle) * length, kCy - std::cos(angle) * length, 1.4),
      std::hypot(x - kCx, y - kCy) - 2.4);
}

// The dial's face from twelve clockwise to `angle`, inside the ring.
double elapsed(double x, double y, double angle) {
  const double inside = std::hypot(x - kCx, y - kCy) - (kDialRadius - kRingWidth / 2 - 1.5);
  double a = std::atan2(x - kCx, -(y - kCy));  // clockwise from twelve
  if (a < 0) a += 2 * std::numbers::pi;
  // The distance to the nearer of the sector's straight edges, negative between them.
  const double r = std::hypot(x - kCx, y - kCy);
  const double quarter = std::numbers::pi / 2;
  const double edge = a <= angle ? -r * std::sin(std::min({a, angle - a, quarter}))
                                 : r * std::sin(std::min({a - angle, 2 * std::numbers::pi - a, quarter}));
  return std::max(inside, edge);
}

template <class Shape>
platform::Image draw(std::uint32_t size, Colour colour, Shape shape) {
  platform::Image image{size, size, std::vector<std::uint8_t>(std::size_t{size} * size * 4, 0)};
  const double scale = kUnits / size;  // units per pixel
  for (std::uint32_t py = 0; py < size; ++py) {
    for (std::uint32_t px = 0; px < size; ++px) {
      const double d = shape((px + 0.5) * scale, (py + 0.5) * scale) / scale;
      const double alpha = std::clamp(0.5 - d, 0.0, 1.0);
      auto* p = &image.rgba[(std::size_t{py} * size + px) * 4];
      p[0] = colour.r;
      p[1] = colour.g;
      p[2] = colour.b;
      p[3] = static_cast<std::uint8_t>(std::lround(alpha * 255));
    }
  }
  return image;
}

constexpr double kRunningAngle = 2 * std::numbers::pi / 3;  // four o'clock

}  // namespace

platform::Image idle_tray_image(std::uint32_t size) {
  return draw(size, kIdle, [](double x, double y) {
    return std::min({ring(x, y), buttons(x, y), hand(x, y, 0)});
  });
}

platform::Image running_tray_image(std::uint32_t size) {
  return draw(size, kRunning, [](double x, double y) {
    // The hand is cut out of the filled face, with a gap around it.
    const double face = std::max(elapsed(x, y, kRunningAngle), -(hand(x, y, kRunningAngle) - 1.5));
    return std::min({ring(x, y), buttons(x, y), face, hand(x, y, kRunningAngle)});
  });
}

}  // namespace quillo::tray
