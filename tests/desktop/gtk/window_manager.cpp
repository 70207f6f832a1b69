#include "window_manager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace quillo::testing {

using namespace std::chrono_literals;

namespace {
// Whether a window manager names its check window on the root window, as it does once ready.
bool managed(Display* display) {
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                         &count, &left, &data) == Success &&
      data) {
    found = count == 1;
    XFree(data);
  }
  return found;
}
}  // namespace

std::expected<std::unique_ptr<WindowManager>, std::string> WindowManager::start() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::unexpected(std::string("no X display"));
  pid_t pid = 0;
  char program[] = "openbox";
  char no_session[] = "--sm-disable";
  char* argv[] = {program, no_session, nullptr};
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) {
    XCloseDisplay(display);
    return std::unexpected(std::string("cannot start openbox (scripts/setup installs it)"));
  }
  std::unique_ptr<WindowManager> wm(new WindowManager(pid));
  bool ready = false;
  for (int i = 0; i < 100 && !ready; ++i) {
    ready = managed(display);
    if (!ready) std::this_thread::sleep_for(50ms);
  }
  XCloseDisplay(display);
  if (!ready) return std::unexpected(std::string("openbox did not take the display"));
  return wm;
}

WindowManager::~WindowManager() {
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

Pointer::Pointer() : display_(XOpenDisplay(nullptr)) {}

Pointer::~Pointer() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

void Pointer::move_to(int x, int y) {
  auto* display = static_cast<Display*>(display_);
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XFlush(display);
  std::this_thread::sleep_for(20ms);
}

void Pointer::button(bool down) {
  auto* display = static_cast<Display*>(display_);
  XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
  XFlush(display);
  std::this_thread::sleep_for(60ms);
}

void Pointer::drag(int x, int y, int dx, int dy) {
  move_to(x, y);
  button(true);
  // The page answers the press through the bridge; a hand holds it longer than that.
  std::this_thread::sleep_for(700ms);
  for (int step = 1; step <= 10; ++step) move_to(x + dx * step / 10, y + dy * step / 10);
  std::this_thread::sleep_for(100ms);
  button(false);
}

}  // namespace quillo::testing
