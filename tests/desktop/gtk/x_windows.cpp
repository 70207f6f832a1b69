#include "x_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <memory>

namespace quillo::testing {

namespace {

struct DisplayCloser {
  void operator()(Display* d) const {
    if (d) XCloseDisplay(d);
  }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// An X error (a window that went away between two calls) is an answer, not the end.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

// The CARDINAL items of a property, up to `longest` of them.
std::vector<unsigned long> cardinals(Display* display, Window window, const char* name, long longest) {
  std::vector<unsigned long> out;
  Atom property = XInternAtom(display, name, False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, longest, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data && format == 32) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    out.assign(items, items + count);
  }
  if (data) XFree(data);
  return out;
}

}  // namespace

std::vector<OwnWindow> own_windows() {
  std::vector<OwnWindow> out;
  DisplayHandle display(XOpenDisplay(nullptr));
  if (!display) return out;
  XSetErrorHandler(ignore_errors);
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(display.get(), DefaultRootWindow(display.get()), &root, &parent, &children, &n)) return out;
  for (unsigned int i = 0; i < n; ++i) {
    const Window w = children[i];
    auto pid = cardinals(display.get(), w, "_NET_WM_PID", 1);
    if (pid.empty() || pid[0] != static_cast<unsigned long>(::getpid())) continue;
    // Menus and other pop-ups bypass the window manager and carry no icon.
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display.get(), w, &attributes) || attributes.override_redirect) continue;
    char* name = nullptr;
    if (!XFetchName(display.get(), w, &name) || !name) continue;
    OwnWindow own;
    own.id = w;
    own.title = name;
    XFree(name);
    const auto icon = cardinals(display.get(), w, "_NET_WM_ICON", 1L << 18);
    for (std::size_t at = 0; at + 2 <= icon.size();) {
      const unsigned long width = icon[at];
      const unsigned long height = icon[at + 1];
      own.icon_sizes.emplace_back(width, height);
      at += 2 + width * height;
    }
    out.push_back(std::move(own));
  }
  if (children) XFree(children);
  XSync(display.get(), False);
  return out;
}

std::optional<std::uint32_t> screen_pixel(unsigned long window, int x, int y) {
  DisplayHandle display(XOpenDisplay(nullptr));
  if (!display) return std::nullopt;
  XSetErrorHandler(ignore_errors);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display.get(), window, &attributes) || attributes.map_state != IsViewable)
    return std::nullopt;
  XImage* image = XGetImage(display.get(), window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return static_cast<std::uint32_t>(pixel & 0xFFFFFF);
}

}  // namespace quillo::testing
