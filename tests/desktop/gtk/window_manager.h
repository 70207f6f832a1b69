#pragma once
// What a test on the virtual display needs of X itself, kept out of the headers that X's macros
// would break: a window manager (openbox) beside the program, for what only a window manager
// does (maximising), and real pointer input through the X server (XTest).
#include <sys/types.h>

#include <expected>
#include <memory>
#include <string>

namespace quillo::testing {

// Runs while its owner lives.
class WindowManager {
 public:
  static std::expected<std::unique_ptr<WindowManager>, std::string> start();
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

 private:
  explicit WindowManager(pid_t pid) : pid_(pid) {}
  pid_t pid_;
};

// The primary button and the pointer of the display, moved as a user would.
class Pointer {
 public:
  Pointer();
  ~Pointer();
  Pointer(const Pointer&) = delete;
  Pointer& operator=(const Pointer&) = delete;
  bool ready() const { return display_ != nullptr; }

  void move_to(int x, int y);
  void button(bool down);
  // Presses at (x, y), holds a moment, moves by (dx, dy) in ten steps and lets go.
  void drag(int x, int y, int dx, int dy);

 private:
  void* display_;
};

}  // namespace quillo::testing
