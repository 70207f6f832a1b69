#pragma once
// What a test on the virtual display needs of X itself, kept out of the headers that X's macros
// would break: a window manager (openbox) beside the program, for what only a window manager
// does (maximising), real pointer and key input through the X server (XTest), and another
// program's window to take the keyboard focus from the program.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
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
  // Presses at (x, y), moves by (dx, dy) in ten steps and keeps the press held there, stirring
  // the pointer by a pixel, until `followed` answers true or `budget` has passed; then lets go.
  // A move that starts only once the page has answered the press starts however late that is.
  // Answers whether `followed` answered true.
  bool drag_until(int x, int y, int dx, int dy, const std::function<bool()>& followed,
                  std::chrono::milliseconds budget);

 private:
  void* display_;
};

// Key presses through the X server: they reach whichever window holds the keyboard focus.
class Keyboard {
 public:
  Keyboard();
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;
  bool ready() const { return display_ != nullptr; }

  // Presses and releases the key of each character (lower-case letters and digits).
  void type(const std::string& text);

 private:
  void* display_;
};

// A window of another program (an X client of its own), as a user's editor or browser: it takes
// the keyboard focus as a click into it gives it, and records the keys that reach it.
class OtherProgramWindow {
 public:
  static std::expected<std::unique_ptr<OtherProgramWindow>, std::string> open();
  ~OtherProgramWindow();
  OtherProgramWindow(const OtherProgramWindow&) = delete;
  OtherProgramWindow& operator=(const OtherProgramWindow&) = delete;

  // Takes the keyboard focus and waits until the X server gives it to the window.
  bool take_focus();
  // The text of the key presses the window has received.
  std::string typed();
  // The X server's time now.
  std::uint32_t server_time();

 private:
  OtherProgramWindow(void* display, unsigned long window) : display_(display), window_(window) {}
  void read_events();
  void record_key(void* key_event);
  void* display_;
  unsigned long window_;
  std::string typed_;
};

// The title of the top-level window that holds the X server's keyboard focus now (the window
// the focus is on or the nearest of its ancestors with a title); empty when none has it.
std::string focused_window_title();

}  // namespace quillo::testing
