#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace quillo::platform {

// Success, or the desktop's error text.
using OpResult = std::expected<void, std::string>;
template <class T>
using QueryResult = std::expected<T, std::string>;

// A picture in straight RGBA, row by row (width * height * 4 bytes).
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct Monitor {
  std::optional<std::string> name;
  PhysicalSize size;
  PhysicalPosition position;
  PhysicalPosition work_area_position;
  PhysicalSize work_area_size;
  double scale_factor = 1.0;
};

enum class Theme { light, dark };

// One web-view window, found by its label. Operations act on the event-loop
// thread; a backend that gets a call from another thread carries it over
// itself, so callers may use a window from any thread.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  virtual OpResult show() = 0;
  virtual OpResult hide() = 0;
  virtual OpResult minimize() = 0;
  virtual OpResult unminimize() = 0;
  virtual OpResult toggle_maximize() = 0;
  // Asks to close: the window-event handler sees a close request first and may keep it open.
  virtual OpResult close() = 0;
  // Centres the window on its monitor; a desktop may centre it again once its window manager
  // has placed a window just shown.
  virtual OpResult center() = 0;
  virtual OpResult set_focus() = 0;
  virtual OpResult set_always_on_top(bool on) = 0;
  virtual OpResult set_position(PhysicalPosition position) = 0;
  virtual OpResult set_skip_taskbar(bool skip) = 0;
  virtual OpResult set_icon(const Image& icon) = 0;
  // Starts moving the window with the pointer (the title bar's drag regions).
  virtual OpResult start_dragging() = 0;

  virtual QueryResult<bool> is_visible() const = 0;
  virtual QueryResult<bool> is_focused() const = 0;
  virtual QueryResult<bool> is_minimized() const = 0;
  virtual QueryResult<bool> is_maximized() const = 0;
  virtual QueryResult<std::string> title() const = 0;
  virtual QueryResult<Theme> theme() const = 0;
  virtual QueryResult<PhysicalPosition> outer_position() const = 0;
  virtual QueryResult<PhysicalSize> outer_size() const = 0;
  virtual QueryResult<double> scale_factor() const = 0;
  virtual QueryResult<std::optional<Monitor>> current_monitor() const = 0;
  virtual QueryResult<std::optional<Monitor>> primary_monitor() const = 0;
  virtual QueryResult<std::vector<Monitor>> available_monitors() const = 0;
};

// What happens to a window that the handler of window events is told about.
enum class WindowEventKind { close_requested, focused, unfocused, destroyed };

struct WindowEvent {
  WindowEventKind kind;
};

// The handler's verdict on a close request.
enum class CloseVerdict { allow, prevent };

}  // namespace quillo::platform
