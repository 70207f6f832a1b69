#include "window_manager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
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

bool Pointer::drag_until(int x, int y, int dx, int dy, const std::function<bool()>& followed,
                         std::chrono::milliseconds budget) {
  move_to(x, y);
  button(true);
  for (int step = 1; step <= 10; ++step) move_to(x + dx * step / 10, y + dy * step / 10);
  // The window manager moves the window on pointer motion only: a move begun after the last
  // step follows the next one.
  const auto end = std::chrono::steady_clock::now() + budget;
  bool stir = false;
  bool done = followed();
  while (!done && std::chrono::steady_clock::now() < end) {
    stir = !stir;
    move_to(x + dx + (stir ? 1 : 0), y + dy);
    std::this_thread::sleep_for(30ms);
    move_to(x + dx, y + dy);
    done = followed();
  }
  button(false);
  return done;
}

}  // namespace quillo::testing

namespace quillo::testing {

namespace {
// An X error (a window that went away between two calls) is an answer, not the end.
int ignore_errors(Display*, XErrorEvent*) { return 0; }
}  // namespace

Keyboard::Keyboard() : display_(XOpenDisplay(nullptr)) {}

Keyboard::~Keyboard() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

void Keyboard::type(const std::string& text) {
  auto* display = static_cast<Display*>(display_);
  for (char c : text) {
    const char name[2] = {c, 0};
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name));
    if (code == 0) continue;
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
    std::this_thread::sleep_for(30ms);
  }
}

std::expected<std::unique_ptr<OtherProgramWindow>, std::string> OtherProgramWindow::open() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::unexpected(std::string("no X display"));
  XSetErrorHandler(ignore_errors);
  const int screen = DefaultScreen(display);
  const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 40, 40, 480, 320, 0,
                                            BlackPixel(display, screen), WhitePixel(display, screen));
  XStoreName(display, window, "Another program");
  XSelectInput(display, window, KeyPressMask | FocusChangeMask | StructureNotifyMask | PropertyChangeMask);
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(display, window, &hints);
  XMapRaised(display, window);
  XFlush(display);
  std::unique_ptr<OtherProgramWindow> other(new OtherProgramWindow(display, window));
  for (int i = 0; i < 100; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
      return other;
    std::this_thread::sleep_for(50ms);
  }
  return std::unexpected(std::string("the other program's window never showed"));
}

OtherProgramWindow::~OtherProgramWindow() {
  auto* display = static_cast<Display*>(display_);
  XDestroyWindow(display, window_);
  XCloseDisplay(display);
}

bool OtherProgramWindow::take_focus() {
  auto* display = static_cast<Display*>(display_);
  for (int i = 0; i < 100; ++i) {
    // The time of the click that gives it the focus, as a window manager passes it on.
    XSetInputFocus(display, window_, RevertToParent, server_time());
    XSync(display, False);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == window_) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

void OtherProgramWindow::record_key(void* key_event) {
  auto* display = static_cast<Display*>(display_);
  auto* key = static_cast<XKeyEvent*>(key_event);
  char text[8] = {};
  KeySym symbol = 0;
  const int n = XLookupString(key, text, sizeof text, &symbol, nullptr);
  typed_.append(text, static_cast<std::size_t>(std::max(n, 0)));
  // As a toolkit does: the window manager learns that the user works in this window.
  const long time = static_cast<long>(key->time);
  XChangeProperty(display, window_, XInternAtom(display, "_NET_WM_USER_TIME", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&time), 1);
  XFlush(display);
}

void OtherProgramWindow::read_events() {
  auto* display = static_cast<Display*>(display_);
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == KeyPress) record_key(&event.xkey);
  }
}

std::string OtherProgramWindow::typed() {
  XSync(static_cast<Display*>(display_), False);
  read_events();
  return typed_;
}

std::uint32_t OtherProgramWindow::server_time() {
  auto* display = static_cast<Display*>(display_);
  read_events();
  const Atom stamp = XInternAtom(display, "QUILLO_TEST_TIME", False);
  const unsigned char nothing = 0;
  XChangeProperty(display, window_, stamp, XA_STRING, 8, PropModeAppend, &nothing, 0);
  XFlush(display);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == PropertyNotify && event.xproperty.atom == stamp)
      return static_cast<std::uint32_t>(event.xproperty.time);
    if (event.type == KeyPress) record_key(&event.xkey);
  }
}

std::string focused_window_title() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return {};
  XSetErrorHandler(ignore_errors);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  std::string title;
  for (Window w = focus; w != None && w != PointerRoot && title.empty();) {
    char* name = nullptr;
    if (XFetchName(display, w, &name) && name) {
      title = name;
      XFree(name);
      break;
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display, w, &root, &parent, &children, &n)) break;
    if (children) XFree(children);
    if (parent == root) break;
    w = parent;
  }
  XCloseDisplay(display);
  return title;
}

}  // namespace quillo::testing
