#include "desktop/gtk/gtk_desktop.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libdbusmenu-gtk/parser.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "desktop/bridge_shim.h"
#include "desktop/gtk/downloads.h"
#include "desktop/icon_folder.h"
#include "platform/json_parse.h"

namespace quillo::desktop::embedded_text {
extern const std::string_view gtk_transport;
}

namespace quillo::desktop::gtk {

namespace {

constexpr auto kQueryWait = std::chrono::seconds(1);
constexpr std::string_view kScheme = "quillo";
constexpr std::string_view kMessageHandler = "quillo";
// The icon sizes window managers, task bars and switchers use.
constexpr int kWindowIconSizes[] = {16, 24, 32, 48, 64, 128, 256};
// How long after a centring the window is centred again, once the window manager has placed it.
constexpr guint kCentreAgainMs = 50;
// The program's module in the pages' web process (web_extension.cpp) and its one request.
constexpr std::string_view kWebExtensionFile = "libquillo-web-extension.so";
constexpr const char* kCollectGarbage = "quillo:collect-garbage";
// The main page tells of its first contentful paint through this channel: the other windows'
// pages, which share its web process, start loading then, so that they do not hold up that
// paint; at the latest this long after the windows were made.
constexpr const char* kMainPainted = "quillo-painted";
constexpr guint kOtherPagesAtLatestSeconds = 10;
constexpr const char* kMainPaintedScript = R"JS((() => {
  const tell = () => window.webkit.messageHandlers["quillo-painted"].postMessage("");
  try {
    new PerformanceObserver((list, observer) => {
      if (!list.getEntriesByName("first-contentful-paint").length) return;
      observer.disconnect();
      tell();
    }).observe({ type: "paint", buffered: true });
  } catch {
    tell();
  }
})();)JS";
// A collection stops the pages for a moment: it waits until no input came for this long.
constexpr gint64 kQuietBeforeCollectionUs = 2 * G_USEC_PER_SEC;
// A click on a tray menu entry names the window it shows for this long (its time goes with it).
constexpr gint64 kActivationFreshUs = G_USEC_PER_SEC;
// After a window is given the focus, how often and how many times it is looked at until it holds
// the keyboard: a window manager may refuse the request, the X server drops one that is older
// than the last change of focus.
constexpr guint kFocusCheckMs = 50;
constexpr int kFocusChecks = 20;

// Owns one reference of a GObject.
template <class T>
struct GRef {
  T* ptr = nullptr;
  GRef() = default;
  explicit GRef(T* p) : ptr(p) {}
  GRef(const GRef&) = delete;
  GRef& operator=(const GRef&) = delete;
  ~GRef() {
    if (ptr) g_object_unref(ptr);
  }
};

// Runs `task` on the GTK main context: at once on its thread, else posted without waiting.
void on_main(std::function<void()> task) {
  if (g_main_context_is_owner(g_main_context_default())) {
    task();
    return;
  }
  auto* boxed = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      g_main_context_default(), G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* f = static_cast<std::function<void()>*>(data);
        try {
          (*f)();
        } catch (const std::exception& e) {
          report_failure("GTK main-loop task", e.what());
        } catch (...) {
          report_failure("GTK main-loop task", "unknown error");
        }
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Runs `query` on the GTK main context and waits for its answer at most kQueryWait.
template <class T>
QueryResult<T> ask_main(std::function<QueryResult<T>()> query) {
  if (g_main_context_is_owner(g_main_context_default())) return query();
  auto promise = std::make_shared<std::promise<QueryResult<T>>>();
  auto future = promise->get_future();
  on_main([promise, query] { promise->set_value(query()); });
  if (future.wait_for(kQueryWait) != std::future_status::ready)
    return std::unexpected(std::string("the desktop did not answer in time"));
  return future.get();
}

GdkPixbuf* pixbuf_of(const Image& image) {
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != std::size_t{image.width} * image.height * 4)
    return nullptr;
  auto* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  auto* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                           static_cast<int>(image.height), static_cast<int>(image.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

// A window icon ready to be set: its sizes scaled from the image and their _NET_WM_ICON data.
// Made on any thread; only the setting (set_on) needs the main thread.
struct ScaledIcon {
  GList* sizes = nullptr;
  std::vector<long> property;  // format 32 travels as longs
  ScaledIcon() = default;
  ScaledIcon(const ScaledIcon&) = delete;
  ScaledIcon& operator=(const ScaledIcon&) = delete;
  ~ScaledIcon() { g_list_free_full(sizes, g_object_unref); }

  // Null for an image that is not one.
  static std::shared_ptr<const ScaledIcon> of(const Image& icon) {
    GdkPixbuf* pixbuf = pixbuf_of(icon);
    if (!pixbuf) return nullptr;
    auto made = std::make_shared<ScaledIcon>();
    for (int size : kWindowIconSizes) {
      if (GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, size, size, GDK_INTERP_HYPER))
        made->sizes = g_list_append(made->sizes, scaled);
    }
    g_object_unref(pixbuf);
    for (GList* l = made->sizes; l; l = l->next) {
      auto* scaled = GDK_PIXBUF(l->data);
      const int width = gdk_pixbuf_get_width(scaled);
      const int height = gdk_pixbuf_get_height(scaled);
      const int stride = gdk_pixbuf_get_rowstride(scaled);
      const int channels = gdk_pixbuf_get_n_channels(scaled);
      const bool alpha = gdk_pixbuf_get_has_alpha(scaled);
      const guchar* pixels = gdk_pixbuf_read_pixels(scaled);
      made->property.push_back(width);
      made->property.push_back(height);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const guchar* p = pixels + static_cast<std::ptrdiff_t>(y) * stride + x * channels;
          const unsigned long a = alpha ? p[3] : 0xFF;
          made->property.push_back(static_cast<long>(a << 24 | static_cast<unsigned long>(p[0]) << 16 |
                                                     static_cast<unsigned long>(p[1]) << 8 | p[2]));
        }
      }
    }
    return made;
  }

  // Main thread. GDK leaves out of a window's _NET_WM_ICON what passes its own request limit
  // (under most X servers the 256 px image, and a 1024 px one alone): the property is written
  // whole here, one request that Xlib sends as a big request where the server takes them.
  void set_on(GtkWindow* w) const {
    gtk_window_set_icon_list(w, sizes);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
    gdk_property_change(gdk, gdk_atom_intern_static_string("_NET_WM_ICON"),
                        gdk_atom_intern_static_string("CARDINAL"), 32, GDK_PROP_MODE_REPLACE,
                        reinterpret_cast<const guchar*>(property.data()), static_cast<gint>(property.size()));
  }
};

// The window icon of the last image asked for. Scaling a large image is the dearest part of
// setting it, and the same icon is set on each window and set again when the page confirms the
// stored look, so the last icon is kept for the next call with the same image. Any thread.
class IconCache {
 public:
  std::shared_ptr<const ScaledIcon> find(const Image& icon) const {
    const Key key = key_of(icon);
    std::lock_guard lock(mutex_);
    return scaled_ && key == key_ ? scaled_ : nullptr;
  }
  std::shared_ptr<const ScaledIcon> scale(const Image& icon) {
    if (auto found = find(icon)) return found;
    auto scaled = ScaledIcon::of(icon);
    if (!scaled) return nullptr;
    std::lock_guard lock(mutex_);
    key_ = key_of(icon);
    scaled_ = scaled;
    return scaled;
  }

 private:
  // An image is known by its size and a hash of its pixels: the cache keeps no copy of them.
  struct Key {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t pixels = 0;
    bool operator==(const Key&) const = default;
  };
  static Key key_of(const Image& icon) {
    const std::string_view bytes(reinterpret_cast<const char*>(icon.rgba.data()), icon.rgba.size());
    return Key{icon.width, icon.height, std::hash<std::string_view>{}(bytes)};
  }

  mutable std::mutex mutex_;
  Key key_;                                   // guarded by mutex_
  std::shared_ptr<const ScaledIcon> scaled_;  // guarded by mutex_
};

// Left to the process's end: a scaling worker may still hold it then.
IconCache& icon_cache() {
  static auto* cache = new IconCache();
  return *cache;
}

Monitor monitor_of(GdkMonitor* monitor) {
  Monitor m;
  if (const char* model = gdk_monitor_get_model(monitor)) m.name = model;
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry;
  GdkRectangle work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  m.scale_factor = scale;
  m.position = {geometry.x * scale, geometry.y * scale};
  m.size = {static_cast<std::uint32_t>(geometry.width * scale),
            static_cast<std::uint32_t>(geometry.height * scale)};
  m.work_area_position = {work.x * scale, work.y * scale};
  m.work_area_size = {static_cast<std::uint32_t>(work.width * scale),
                      static_cast<std::uint32_t>(work.height * scale)};
  return m;
}

std::vector<Monitor> all_monitors() {
  std::vector<Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
    out.push_back(monitor_of(gdk_display_get_monitor(display, i)));
  return out;
}

std::optional<Monitor> primary() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  if (!m) return std::nullopt;
  return monitor_of(m);
}

// "CmdOrCtrl+," -> "<Control>comma"; empty when the text names no key GTK knows.
std::string gtk_accelerator(std::string_view text) {
  std::string out;
  std::string key;
  while (!text.empty()) {
    auto plus = text.find('+', 1);
    std::string_view part = text.substr(0, plus);
    text = plus == std::string_view::npos ? std::string_view() : text.substr(plus + 1);
    if (text.empty()) {
      key = part;
      break;
    }
    if (part == "CmdOrCtrl" || part == "Ctrl" || part == "Control" || part == "CommandOrControl")
      out += "<Control>";
    else if (part == "Shift")
      out += "<Shift>";
    else if (part == "Alt")
      out += "<Alt>";
  }
  if (key == ",")
    key = "comma";
  else if (key == ".")
    key = "period";
  else if (key.size() == 1)
    key = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
  guint keyval = 0;
  GdkModifierType mods{};
  std::string accel = out + key;
  gtk_accelerator_parse(accel.c_str(), &keyval, &mods);
  return keyval == 0 ? std::string() : accel;
}

bool is_external_url(std::string_view uri) {
  return uri.starts_with("https://") || uri.starts_with("http://") || uri.starts_with("mailto:");
}

bool is_own_page(std::string_view uri) { return uri.starts_with(std::string(kPageOrigin) + "/"); }

// Whether the X server's keyboard focus is on the window or inside it.
bool holds_keyboard(GdkWindow* gdk) {
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  const ::Window target = GDK_WINDOW_XID(gdk);
  ::Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  bool inside = false;
  gdk_x11_display_error_trap_push(gdk_window_get_display(gdk));
  for (::Window w = focus; w != None && w != PointerRoot && !inside;) {
    if (w == target) {
      inside = true;
      break;
    }
    ::Window root = None;
    ::Window parent = None;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, w, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == root) break;
    w = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(gdk_window_get_display(gdk));
  return inside;
}

}  // namespace

class GtkDesktopImpl;

// One GTK window holding one web view.
class GtkWebWindow final : public Window {
 public:
  GtkWebWindow(GtkDesktopImpl& desktop, const WindowConfig& config) : desktop_(desktop), config_(config) {}
  ~GtkWebWindow() override = default;

  const std::string& label() const override { return config_.label; }
  // Creates the window, hidden, and its view; with `load_now` the view starts loading its page.
  void build(WebKitWebContext* context, WebKitWebView* related, bool load_now);
  // Starts loading the window's page (main thread).
  void load_page();
  void apply_look();

  OpResult show() override {
    return act([](GtkWindow* w) { gtk_widget_show_all(GTK_WIDGET(w)); });
  }
  OpResult hide() override {
    return act([](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); });
  }
  OpResult minimize() override {
    return act([](GtkWindow* w) { gtk_window_iconify(w); });
  }
  OpResult unminimize() override {
    return act([](GtkWindow* w) { gtk_window_deiconify(w); });
  }
  OpResult toggle_maximize() override {
    return act([](GtkWindow* w) {
      if (gtk_window_is_maximized(w))
        gtk_window_unmaximize(w);
      else if (gtk_window_get_resizable(w))
        gtk_window_maximize(w);
    });
  }
  // The close request goes through the same path as the window manager's close button.
  OpResult close() override {
    return act([this](GtkWindow*) { on_delete(nullptr, nullptr, this); });
  }
  // Centres the window now and once more a moment later, when the window manager has placed
  // and sized a window just shown. The second one is a timeout of the main loop holding only a
  // weak reference: it never runs after the loop ends and does nothing for a closed window.
  OpResult center() override {
    return act([this](GtkWindow* w) {
      center_now(w);
      auto* later = new std::weak_ptr<GtkWebWindow>(self_);
      g_timeout_add_full(
          G_PRIORITY_DEFAULT, kCentreAgainMs,
          [](gpointer data) -> gboolean {
            if (auto window = static_cast<std::weak_ptr<GtkWebWindow>*>(data)->lock())
              if (window->alive_ && window->window_) center_now(window->window_);
            return G_SOURCE_REMOVE;
          },
          later, [](gpointer data) { delete static_cast<std::weak_ptr<GtkWebWindow>*>(data); });
    });
  }
  static void center_now(GtkWindow* w) {
    {
      GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
      GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
      if (!monitor) monitor = gdk_display_get_primary_monitor(display);
      if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
      if (!monitor) return;
      GdkRectangle area;
      gdk_monitor_get_geometry(monitor, &area);
      int width = 0;
      int height = 0;
      gtk_window_get_size(w, &width, &height);
      gtk_window_move(w, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
    }
  }
  OpResult set_focus() override {
    return act([this](GtkWindow* w) { take_focus(w); });
  }
  OpResult set_always_on_top(bool on) override {
    return act([on](GtkWindow* w) { gtk_window_set_keep_above(w, on); });
  }
  OpResult set_position(PhysicalPosition p) override {
    return act([p](GtkWindow* w) {
      int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
      gtk_window_move(w, p.x / std::max(scale, 1), p.y / std::max(scale, 1));
    });
  }
  OpResult set_skip_taskbar(bool skip) override {
    return act([skip](GtkWindow* w) { gtk_window_set_skip_taskbar_hint(w, skip); });
  }
  // Window managers and task bars read the icon in the sizes they draw; one large image is
  // dropped by GTK (its X property would be too big), so the window gets each size scaled.
  OpResult set_icon(const Image& icon) override;
  // A move starts only from the press the page reacted to, while it is still held: GTK needs
  // its button, place and time, and a move begun after the release would hold the pointer.
  OpResult start_dragging() override {
    return act([this](GtkWindow* w) {
      if (!press_.held) return;
      gtk_window_begin_move_drag(w, static_cast<gint>(press_.button), static_cast<gint>(press_.x_root),
                                 static_cast<gint>(press_.y_root), press_.time);
      press_.held = false;
    });
  }

  QueryResult<bool> is_visible() const override {
    return ask<bool>([](GtkWindow* w) { return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w))); });
  }
  QueryResult<bool> is_focused() const override {
    return ask<bool>([](GtkWindow* w) { return static_cast<bool>(gtk_window_is_active(w)); });
  }
  QueryResult<bool> is_minimized() const override {
    return ask<bool>([](GtkWindow* w) {
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
      return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    });
  }
  QueryResult<bool> is_maximized() const override {
    return ask<bool>([](GtkWindow* w) { return static_cast<bool>(gtk_window_is_maximized(w)); });
  }
  QueryResult<std::string> title() const override {
    return ask<std::string>([](GtkWindow* w) {
      const char* t = gtk_window_get_title(w);
      return std::string(t ? t : "");
    });
  }
  QueryResult<Theme> theme() const override {
    return ask<Theme>([](GtkWindow*) {
      gboolean dark = FALSE;
      g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
      return dark ? Theme::dark : Theme::light;
    });
  }
  QueryResult<PhysicalPosition> outer_position() const override {
    return ask<PhysicalPosition>([](GtkWindow* w) {
      int x = 0;
      int y = 0;
      gtk_window_get_position(w, &x, &y);
      int s = gtk_widget_get_scale_factor(GTK_WIDGET(w));
      return PhysicalPosition{x * s, y * s};
    });
  }
  QueryResult<PhysicalSize> outer_size() const override {
    return ask<PhysicalSize>([](GtkWindow* w) {
      int width = 0;
      int height = 0;
      gtk_window_get_size(w, &width, &height);
      int s = gtk_widget_get_scale_factor(GTK_WIDGET(w));
      return PhysicalSize{static_cast<std::uint32_t>(width * s), static_cast<std::uint32_t>(height * s)};
    });
  }
  QueryResult<double> scale_factor() const override {
    return ask<double>(
        [](GtkWindow* w) { return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(w))); });
  }
  QueryResult<std::optional<Monitor>> current_monitor() const override {
    return ask<std::optional<Monitor>>([](GtkWindow* w) -> std::optional<Monitor> {
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
      if (!gdk) return primary();
      GdkMonitor* m = gdk_display_get_monitor_at_window(gtk_widget_get_display(GTK_WIDGET(w)), gdk);
      if (!m) return primary();
      return monitor_of(m);
    });
  }
  QueryResult<std::optional<Monitor>> primary_monitor() const override {
    return ask<std::optional<Monitor>>([](GtkWindow*) { return primary(); });
  }
  QueryResult<std::vector<Monitor>> available_monitors() const override {
    return ask<std::vector<Monitor>>([](GtkWindow*) { return all_monitors(); });
  }

  // Main thread only.
  WebKitWebView* view() const { return view_; }
  bool alive() const { return alive_.load(); }
  void deliver(const platform::OrderedJson& message);
  void snapshot_to(const std::string& path, std::function<void(bool)> done);

 private:
  friend class GtkDesktopImpl;

  template <class F>
  OpResult act(F f) {
    if (!alive_) return std::unexpected("window closed: " + config_.label);
    on_main([this, f, keep = self_.lock()] {
      if (alive_ && window_) f(window_);
    });
    return {};
  }
  template <class T, class F>
  QueryResult<T> ask(F f) const {
    if (!alive_) return std::unexpected("window closed: " + config_.label);
    auto keep = self_.lock();
    return ask_main<T>([this, f, keep]() -> QueryResult<T> {
      if (!alive_ || !window_) return std::unexpected("window closed: " + config_.label);
      return f(window_);
    });
  }

  // A look, some time after take_focus, at whether the window holds the keyboard.
  struct FocusCheck {
    std::weak_ptr<GtkWebWindow> window;
    unsigned request = 0;
    int left = 0;
  };
  void take_focus(GtkWindow* w);
  static gboolean check_focus(gpointer data);

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_input(GtkWidget*, GdkEvent* event, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
  static void on_main_painted(WebKitUserContentManager*, gpointer result, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static void on_web_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);

  GtkDesktopImpl& desktop_;
  WindowConfig config_;
  std::weak_ptr<GtkWebWindow> self_;
  std::atomic<bool> alive_ = true;
  // What the window is filled with under its web view (main thread).
  std::optional<Rgba> background_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  // When the page's web process last ended under it, newest last (main thread only).
  std::vector<std::chrono::steady_clock::time_point> ended_;
  // Counts the calls of set_icon: only the latest call's icon is set.
  std::atomic<unsigned> icon_calls_ = 0;
  // Counts the requests for the focus; a check of an older one stops (main thread only).
  unsigned focus_request_ = 0;
  // The view's last primary-button press (main thread only).
  struct Press {
    guint button = 0;
    double x_root = 0;
    double y_root = 0;
    guint32 time = 0;
    bool held = false;
  } press_;
};

// The tray icon as an Ayatana AppIndicator.
class GtkTray final : public TrayIcon {
 public:
  GtkTray(GtkDesktopImpl& desktop, TraySpec spec) : desktop_(desktop), spec_(std::move(spec)) {}
  const std::string& id() const override { return spec_.id; }
  void build();

  OpResult set_menu(Menu menu) override {
    on_main([this, menu = std::move(menu), keep = self_.lock()]() mutable {
      spec_.menu = std::move(menu);
      rebuild_menu();
    });
    return {};
  }
  OpResult set_icon(const Image& icon) override {
    on_main([this, icon, keep = self_.lock()] { apply_icon(icon); });
    return {};
  }
  OpResult set_title(std::optional<std::string> title) override {
    on_main([this, title = std::move(title), keep = self_.lock()] {
      if (title == shown_title_) return;
      shown_title_ = title;
      app_indicator_set_label(indicator_, title ? title->c_str() : "", "  Tracking · 00:00:00");
    });
    return {};
  }
  // AppIndicator has no tooltip; the text is kept for the accessible title.
  OpResult set_tooltip(std::optional<std::string> tooltip) override {
    on_main([this, tooltip = std::move(tooltip), keep = self_.lock()] {
      app_indicator_set_title(indicator_, tooltip ? tooltip->c_str() : "");
    });
    return {};
  }
  OpResult set_visible(bool visible) override {
    on_main([this, visible, keep = self_.lock()] {
      app_indicator_set_status(indicator_,
                               visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    });
    return {};
  }
  // AppIndicator opens its menu on any click; the flag has nothing to switch.
  OpResult set_show_menu_on_left_click(bool) override { return {}; }
  // The icon shows once a StatusNotifier host on the session bus took it.
  bool shows() const override {
    auto keep = self_.lock();
    return ask_main<bool>([this, keep]() -> QueryResult<bool> {
             gboolean connected = FALSE;
             if (indicator_) g_object_get(indicator_, "connected", &connected, nullptr);
             return connected != FALSE;
           })
        .value_or(false);
  }

 private:
  friend class GtkDesktopImpl;
  void rebuild_menu();
  void apply_icon(const Image& icon);

  GtkDesktopImpl& desktop_;
  TraySpec spec_;
  std::weak_ptr<GtkTray> self_;
  AppIndicator* indicator_ = nullptr;
  std::string shown_icon_;
  std::optional<std::string> shown_title_;
  std::map<std::string, bool, std::less<>> written_icons_;
};

class GtkDesktopImpl final : public GtkDesktop, public std::enable_shared_from_this<GtkDesktopImpl> {
 public:
  GtkDesktopImpl(const AppContext& context, GtkOptions options)
      : context_(context), options_(std::move(options)) {}

  std::shared_ptr<Backend> backend() override;
  std::expected<void, std::string> attach(const App& app, std::shared_ptr<Bridge> bridge) override;
  RunOutcome run(App app, RunEventHandler handler) override;

  std::shared_ptr<Window> window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    for (const auto& w : windows_)
      if (w->label() == label && w->alive()) return w;
    return nullptr;
  }
  std::vector<std::shared_ptr<Window>> windows() override {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Window>> out;
    for (const auto& w : windows_)
      if (w->alive()) out.push_back(w);
    return out;
  }
  std::expected<std::shared_ptr<TrayIcon>, std::string> create_tray(TraySpec spec) override {
    if (spec.id.empty()) return std::unexpected(std::string("a tray icon needs an id"));
    std::shared_ptr<GtkTray> tray;
    {
      std::lock_guard lock(mutex_);
      if (trays_.contains(spec.id)) return std::unexpected("tray icon exists already: " + spec.id);
      tray = std::make_shared<GtkTray>(*this, std::move(spec));
      tray->self_ = tray;
      trays_[tray->id()] = tray;
    }
    on_main([tray] { tray->build(); });
    return tray;
  }
  std::shared_ptr<TrayIcon> tray(std::string_view id) override {
    std::lock_guard lock(mutex_);
    auto it = trays_.find(id);
    return it == trays_.end() ? nullptr : it->second;
  }
  OpResult set_app_menu(Menu menu, MenuEventHandler on_event) override {
    on_main([this, menu = std::move(menu), on_event = std::move(on_event), keep = shared_from_this()] {
      app_menu_ = menu;
      app_menu_handler_ = on_event;
      install_app_menu();
    });
    return {};
  }
  void set_window_event_handler(WindowEventHandler handler) override {
    std::lock_guard lock(mutex_);
    window_handler_ = std::move(handler);
  }
  OpResult request_exit(int code) override {
    on_main([this, code, keep = shared_from_this()] { begin_exit(code, false); });
    return {};
  }
  OpResult request_restart() override {
    on_main([this, keep = shared_from_this()] { begin_exit(0, true); });
    return {};
  }
  OpResult open_url(std::string_view url) override {
    if (!is_external_url(url)) return std::unexpected("not a web or mail address: " + std::string(url));
    std::string copy(url);
    on_main([copy] {
      GError* error = nullptr;
      if (!g_app_info_launch_default_for_uri(copy.c_str(), nullptr, &error)) {
        report_failure("open_url", error ? error->message : "no handler");
        if (error) g_error_free(error);
      }
    });
    return {};
  }

  void run_script(std::string_view label, const std::string& script) override {
    auto w = std::static_pointer_cast<GtkWebWindow>(window(label));
    pages_worked();
    if (w && w->view())
      webkit_web_view_evaluate_javascript(w->view(), script.c_str(), static_cast<gssize>(script.size()),
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  void evaluate(std::string_view label, const std::string& body,
                std::function<void(std::expected<std::string, std::string>)> done) override {
    auto w = std::static_pointer_cast<GtkWebWindow>(window(label));
    if (!w || !w->view()) return done(std::unexpected("no page in window " + std::string(label)));
    pages_worked();
    using Done = std::function<void(std::expected<std::string, std::string>)>;
    webkit_web_view_call_async_javascript_function(
        w->view(), body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Done> job(static_cast<Done*>(data));
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (!value) {
            std::string why = error ? error->message : "the script failed";
            if (error) g_error_free(error);
            return (*job)(std::unexpected(why));
          }
          char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
          std::string text = json ? json : "null";
          g_free(json);
          g_object_unref(value);
          (*job)(text);
        },
        new Done(std::move(done)));
  }
  void snapshot(std::string_view label, const std::filesystem::path& png,
                std::function<void(bool)> done) override {
    auto w = std::static_pointer_cast<GtkWebWindow>(window(label));
    if (!w || !w->view()) return done(false);
    struct Job {
      std::string path;
      std::function<void(bool)> done;
    };
    webkit_web_view_get_snapshot(
        w->view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Job> job(static_cast<Job*>(data));
          cairo_surface_t* surface =
              webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
          bool written =
              surface && cairo_surface_write_to_png(surface, job->path.c_str()) == CAIRO_STATUS_SUCCESS;
          if (surface) cairo_surface_destroy(surface);
          job->done(written);
        },
        new Job{png.string(), std::move(done)});
  }

  // Starts loading the pages that waited for the main page's first paint (main thread; once).
  void load_waiting_pages() {
    std::vector<std::weak_ptr<GtkWebWindow>> waiting = std::move(waiting_pages_);
    waiting_pages_.clear();
    for (const auto& weak : waiting)
      if (auto w = weak.lock(); w && w->alive()) w->load_page();
  }
  // Runs `task` on the application's runtime, or here when the application is gone.
  void run_aside(std::function<void()> task) {
    if (auto a = app_.lock()) return a->spawn(std::move(task));
    task();
  }
  // Main thread.
  CloseVerdict window_event(GtkWebWindow& window, WindowEventKind kind) {
    WindowEventHandler handler;
    {
      std::lock_guard lock(mutex_);
      handler = window_handler_;
    }
    auto a = app_.lock();
    if (!handler || !a) return CloseVerdict::allow;
    try {
      return handler(*a, window, WindowEvent{kind});
    } catch (const std::exception& e) {
      report_failure("window-event handler", e.what());
    }
    return CloseVerdict::allow;
  }
  void menu_event(const std::function<void(App, const std::string&)>& handler, const std::string& id) {
    auto a = app_.lock();
    if (!handler || !a) return;
    try {
      handler(*a, id);
    } catch (const std::exception& e) {
      report_failure("menu-event handler", e.what());
    }
  }
  void tray_icon_event(const TraySpec& spec, const TrayIconEvent& event) {
    auto a = app_.lock();
    if (!spec.on_icon_event || !a) return;
    try {
      spec.on_icon_event(*a, event);
    } catch (const std::exception& e) {
      report_failure("tray-icon handler", e.what());
    }
  }
  void emit_to_views(std::optional<std::string> label, const platform::OrderedJson& message) {
    on_main([this, label = std::move(label), message, keep = shared_from_this()] {
      std::vector<std::shared_ptr<GtkWebWindow>> targets;
      {
        std::lock_guard lock(mutex_);
        targets = windows_;
      }
      for (const auto& w : targets)
        if (w->alive() && (!label || w->label() == *label)) w->deliver(message);
    });
  }
  void invoke(GtkWebWindow& window, const std::string& body, WebKitScriptMessageReply* reply,
              JSCContext* context);
  void opened_external(const std::string& uri) {
    auto a = app_.lock();
    if (a)
      (void)a->open_url(uri);
    else
      (void)open_url(uri);
  }
  void serve(WebKitURISchemeRequest* request);
  void install_app_menu();
  const GtkOptions& options() const { return options_; }
  void collect_garbage(std::function<void(bool)> done) override;
  int full_collections() const override { return full_collections_; }
  // Main thread: a key, button, scroll or pointer move reached one of the windows.
  void saw_input() { last_input_us_ = g_get_monotonic_time(); }
  // Main thread: a page called the core, was sent a message or ran a script.
  void pages_worked() { pages_worked_ = true; }
  // Main thread: the user clicked a tray menu entry at this time of the tray host's (0: it gave none).
  void tray_entry_clicked(guint32 time) {
    clicked_time_ = time;
    clicked_at_us_ = g_get_monotonic_time();
  }
  // Main thread: the time of that click while it is recent, for the window it shows; else 0.
  guint32 recent_click_time() const {
    return g_get_monotonic_time() - clicked_at_us_ < kActivationFreshUs ? clicked_time_ : 0;
  }

 private:
  void begin_exit(int code, bool restart) {
    if (exiting_) return;
    exiting_ = true;
    exit_code_ = code;
    restart_ = restart;
    auto a = app_.lock();
    if (handler_ && a) {
      try {
        handler_(*a, RunEvent{RunEventKind::exit_requested, code});
      } catch (const std::exception& e) {
        report_failure("run-event handler", e.what());
      }
    }
    gtk_main_quit();
  }
  // Main thread: whether a window shows now.
  bool any_window_shows() {
    std::lock_guard lock(mutex_);
    return std::any_of(windows_.begin(), windows_.end(), [](const auto& w) {
      return w->alive() && w->window_ && gtk_widget_get_visible(GTK_WIDGET(w->window_));
    });
  }
  // Main thread: the periodic full collection, at a moment without input, and only when the
  // pages may have made garbage since the last one: a window shows, or a page called the core,
  // was sent a message or ran a script. Hidden pages at rest make none, and a collection of
  // them would free nothing at the price of a pause of the web process every period.
  void collect_when_quiet() {
    const gint64 now = g_get_monotonic_time();
    const gint64 every_us =
        std::chrono::duration_cast<std::chrono::microseconds>(options_.collect_garbage_every).count();
    if (collecting_ || now - last_collection_us_ < every_us ||
        now - last_input_us_ < kQuietBeforeCollectionUs || (!pages_worked_ && !any_window_shows()))
      return;
    collecting_ = true;
    pages_worked_ = false;
    collect_garbage([this, keep = shared_from_this()](bool) { collecting_ = false; });
  }

  const AppContext& context_;
  GtkOptions options_;
  std::mutex mutex_;
  WeakApp app_;
  std::shared_ptr<Bridge> bridge_;
  std::vector<std::shared_ptr<GtkWebWindow>> windows_;
  // Main thread: the windows whose pages wait for the main page's first paint.
  std::vector<std::weak_ptr<GtkWebWindow>> waiting_pages_;
  std::map<std::string, std::shared_ptr<GtkTray>, std::less<>> trays_;
  WindowEventHandler window_handler_;
  GRef<WebKitWebContext> web_context_;
  Menu app_menu_;
  MenuEventHandler app_menu_handler_;
  GtkAccelGroup* accel_group_ = nullptr;
  RunEventHandler handler_;
  bool web_extension_ = false;
  std::atomic<int> full_collections_ = 0;
  // Main thread: the periodic collection's timer and the moments it goes by.
  guint collection_timer_ = 0;
  bool collecting_ = false;
  bool pages_worked_ = true;
  gint64 last_input_us_ = 0;
  gint64 last_collection_us_ = 0;
  // Main thread: the last click on a tray menu entry.
  guint32 clicked_time_ = 0;
  gint64 clicked_at_us_ = 0;
  bool exiting_ = false;
  int exit_code_ = 0;
  bool restart_ = false;
  std::shared_ptr<Backend> backend_;
};

namespace {

class GtkBackend final : public Backend {
 public:
  explicit GtkBackend(std::weak_ptr<GtkDesktopImpl> desktop) : desktop_(std::move(desktop)) {}
  std::expected<void, std::string> emit(std::string_view event,
                                        const platform::OrderedJson& payload) override {
    auto d = desktop_.lock();
    if (!d) return std::unexpected(std::string("the desktop has ended"));
    d->emit_to_views(std::nullopt, platform::OrderedJson{{"event", event}, {"payload", payload}});
    return {};
  }
  std::expected<void, std::string> emit_to(std::string_view label, std::string_view event,
                                           const platform::OrderedJson& payload) override {
    auto d = desktop_.lock();
    if (!d) return std::unexpected(std::string("the desktop has ended"));
    d->emit_to_views(std::string(label), platform::OrderedJson{{"event", event}, {"payload", payload}});
    return {};
  }
  std::expected<void, std::string> post_to_main(std::function<void()> task) override {
    if (!desktop_.lock()) return std::unexpected(std::string("the event loop no longer takes tasks"));
    on_main(std::move(task));
    return {};
  }

 private:
  std::weak_ptr<GtkDesktopImpl> desktop_;
};

// Appends GTK menu items for `entries` to `shell`; activations call `activate(id)`.
void fill_menu(GtkMenuShell* shell, const std::vector<MenuEntry>& entries, GtkAccelGroup* accel,
               const std::function<void(const std::string&)>& activate);

struct ActivateData {
  std::function<void(const std::string&)> activate;
  std::string id;
};

void connect_activate(GtkWidget* item, const std::function<void(const std::string&)>& activate,
                      std::string id) {
  auto* data = new ActivateData{activate, std::move(id)};
  g_signal_connect_data(
      item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
        auto* d = static_cast<ActivateData*>(p);
        d->activate(d->id);
      }),
      data, [](gpointer p, GClosure*) { delete static_cast<ActivateData*>(p); }, GConnectFlags{});
}

// The focused web view's editing command, or the quit of the loop.
void run_predefined(const std::string& which) {
  if (which == "quit") {
    gtk_main_quit();
    return;
  }
  GtkWindow* active = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next)
    if (gtk_window_is_active(GTK_WINDOW(l->data))) active = GTK_WINDOW(l->data);
  g_list_free(toplevels);
  if (!active) return;
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(active));
  if (!child || !WEBKIT_IS_WEB_VIEW(child)) return;
  static const std::map<std::string, const char*, std::less<>> commands = {
      {"undo", WEBKIT_EDITING_COMMAND_UNDO},   {"redo", WEBKIT_EDITING_COMMAND_REDO},
      {"cut", WEBKIT_EDITING_COMMAND_CUT},     {"copy", WEBKIT_EDITING_COMMAND_COPY},
      {"paste", WEBKIT_EDITING_COMMAND_PASTE}, {"select_all", WEBKIT_EDITING_COMMAND_SELECT_ALL}};
  auto it = commands.find(which);
  if (it != commands.end()) webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(child), it->second);
}

const char* predefined_label(const std::string& which) {
  static const std::map<std::string, const char*, std::less<>> labels = {
      {"undo", "Undo"}, {"redo", "Redo"},         {"cut", "Cut"},
      {"copy", "Copy"}, {"paste", "Paste"},       {"select_all", "Select All"},
      {"quit", "Quit"}, {"minimize", "Minimize"}, {"close_window", "Close Window"}};
  auto it = labels.find(which);
  return it == labels.end() ? which.c_str() : it->second;
}

const char* predefined_accelerator(const std::string& which) {
  static const std::map<std::string, const char*, std::less<>> accels = {
      {"undo", "<Control>z"},  {"redo", "<Control><Shift>z"}, {"cut", "<Control>x"}, {"copy", "<Control>c"},
      {"paste", "<Control>v"}, {"select_all", "<Control>a"},  {"quit", "<Control>q"}};
  auto it = accels.find(which);
  return it == accels.end() ? nullptr : it->second;
}

void add_accelerator(GtkWidget* item, GtkAccelGroup* accel, const std::string& text) {
  if (!accel || text.empty()) return;
  guint key = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(text.c_str(), &key, &mods);
  if (key != 0) gtk_widget_add_accelerator(item, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
}

void fill_menu(GtkMenuShell* shell, const std::vector<MenuEntry>& entries, GtkAccelGroup* accel,
               const std::function<void(const std::string&)>& activate) {
  for (const auto& entry : entries) {
    GtkWidget* item = nullptr;
    switch (entry.kind) {
      case MenuEntry::Kind::separator:
        item = gtk_separator_menu_item_new();
        break;
      case MenuEntry::Kind::submenu: {
        item = gtk_menu_item_new_with_label(entry.text.c_str());
        GtkWidget* sub = gtk_menu_new();
        if (accel) gtk_menu_set_accel_group(GTK_MENU(sub), accel);
        fill_menu(GTK_MENU_SHELL(sub), entry.children, accel, activate);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
        break;
      }
      case MenuEntry::Kind::predefined: {
        if (entry.predefined == "separator") {
          item = gtk_separator_menu_item_new();
          break;
        }
        item = gtk_menu_item_new_with_label(entry.text.empty() ? predefined_label(entry.predefined)
                                                               : entry.text.c_str());
        if (const char* a = predefined_accelerator(entry.predefined)) add_accelerator(item, accel, a);
        std::string which = entry.predefined;
        connect_activate(
            item, [](const std::string& w) { run_predefined(w); }, which);
        break;
      }
      case MenuEntry::Kind::check:
        item = gtk_check_menu_item_new_with_label(entry.text.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
        connect_activate(item, activate, entry.id);
        break;
      case MenuEntry::Kind::item:
        item = gtk_menu_item_new_with_label(entry.text.c_str());
        if (entry.accelerator) add_accelerator(item, accel, gtk_accelerator(*entry.accelerator));
        connect_activate(item, activate, entry.id);
        break;
    }
    gtk_widget_set_sensitive(item, entry.enabled);
    gtk_menu_shell_append(shell, item);
  }
}

}  // namespace

// ---- windows -------------------------------------------------------------------------------

OpResult GtkWebWindow::set_icon(const Image& icon) {
  if (!alive_) return std::unexpected("window closed: " + config_.label);
  // The latest call's icon is the one the window keeps, whichever is scaled first.
  const unsigned call = ++icon_calls_;
  const auto set = [this, call, keep = self_.lock()](std::shared_ptr<const ScaledIcon> scaled) {
    (void)act([this, call, scaled = std::move(scaled)](GtkWindow* w) {
      if (scaled && call == icon_calls_.load()) scaled->set_on(w);
    });
  };
  if (auto found = icon_cache().find(icon)) {
    set(std::move(found));
  } else if (!g_main_context_is_owner(g_main_context_default())) {
    set(icon_cache().scale(icon));
  } else {
    // The main thread goes on with the windows and pages meanwhile.
    desktop_.run_aside([set, icon]() { set(icon_cache().scale(icon)); });
  }
  return {};
}

void GtkWebWindow::build(WebKitWebContext* context, WebKitWebView* related, bool load_now) {
  content_ = webkit_user_content_manager_new();
  std::string script = bridge_shim(config_.label, js_call(embedded_text::gtk_transport, {}));
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, user_script);
  webkit_user_script_unref(user_script);
  if (!desktop_.options().page_script.empty()) {
    WebKitUserScript* extra =
        webkit_user_script_new(desktop_.options().page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, extra);
    webkit_user_script_unref(extra);
  }
  if (config_.label == kMainWindow) {
    WebKitUserScript* painted =
        webkit_user_script_new(kMainPaintedScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, painted);
    webkit_user_script_unref(painted);
    g_signal_connect(content_, (std::string("script-message-received::") + kMainPainted).c_str(),
                     G_CALLBACK(on_main_painted), this);
    webkit_user_content_manager_register_script_message_handler(content_, kMainPainted);
  }
  g_signal_connect(content_, "script-message-with-reply-received::quillo", G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content_, std::string(kMessageHandler).c_str(), nullptr);

  auto* object = related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                        content_, nullptr)
                         : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                        content_, nullptr);
  view_ = WEBKIT_WEB_VIEW(object);
  g_object_unref(content_);  // the view holds it
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The setup wizard's particle background draws with WebGL 1 (software GL where no GPU is).
  webkit_settings_set_enable_webgl(settings, TRUE);
  // Copying from a page (a row's "Copy issue key") needs this: the write may come after the
  // menu's click has been handled, when WebKit no longer counts it as the user's gesture. It lets
  // a page read the clipboard too; only the program's own pages run here (navigation elsewhere
  // is refused), and none of them reads it.
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button), this);
  g_signal_connect(view_, "event", G_CALLBACK(on_input), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_ended), this);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  g_object_ref_sink(window_);
  apply_look();
  gtk_window_set_title(window_, config_.title.c_str());
  gtk_window_set_default_size(window_, static_cast<int>(config_.width), static_cast<int>(config_.height));
  if (config_.min_width || config_.min_height) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(config_.min_width.value_or(0));
    hints.min_height = static_cast<int>(config_.min_height.value_or(0));
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(window_, config_.resizable);
  gtk_window_set_decorated(window_, config_.decorations);
  gtk_window_set_keep_above(window_, config_.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, config_.skip_taskbar);
  gtk_window_set_accept_focus(window_, config_.focusable);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_realize(GTK_WIDGET(window_));
  // The X server fills a window with its background the moment it maps, before GTK's first
  // draw: without one of its own that first frame is black.
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
      gdk && background_ && background_->alpha == 1) {
    const GdkRGBA fill{background_->red, background_->green, background_->blue, 1};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(gdk, &fill);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  if (load_now) load_page();
}

void GtkWebWindow::load_page() {
  std::string uri = std::string(kPageOrigin) + "/" + config_.url;
  webkit_web_view_load_uri(view_, uri.c_str());
}

void GtkWebWindow::on_main_painted(WebKitUserContentManager*, gpointer, gpointer self) {
  static_cast<GtkWebWindow*>(self)->desktop_.load_waiting_pages();
}

// The window and its web view show the page's background from the first frame, before the
// web process has painted anything; a transparent window where the screen composites gets an
// alpha visual and a clear fill instead, so the page's rounded card has no corners around it.
void GtkWebWindow::apply_look() {
  const auto& colours = desktop_.options().start_colours;
  if (!colours) return;
  bool dark = false;
  if (colours->dark_mode) {
    dark = *colours->dark_mode;
  } else {
    gboolean prefers_dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefers_dark, nullptr);
    dark = prefers_dark != FALSE;
  }
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
  GdkVisual* alpha_visual = screen ? gdk_screen_get_rgba_visual(screen) : nullptr;
  const WindowLook look = window_look(config_.transparent, screen && gdk_screen_is_composited(screen),
                                      alpha_visual != nullptr, dark ? colours->dark : colours->light);
  if (look.rgba_visual) gtk_widget_set_visual(GTK_WIDGET(window_), alpha_visual);
  background_ = look.background;
  gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
  g_signal_connect(window_, "draw", G_CALLBACK(on_draw), this);
  const GdkRGBA fill{look.background.red, look.background.green, look.background.blue, look.background.alpha};
  webkit_web_view_set_background_color(view_, &fill);
}

gboolean GtkWebWindow::on_draw(GtkWidget*, cairo_t* cr, gpointer self) {
  const Rgba fill = static_cast<GtkWebWindow*>(self)->background_.value_or(Rgba{});
  cairo_save(cr);
  cairo_set_source_rgba(cr, fill.red, fill.green, fill.blue, fill.alpha);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

void GtkWebWindow::deliver(const platform::OrderedJson& message) {
  if (!view_) return;
  desktop_.pages_worked();
  std::string script =
      "window.__QUILLO_DELIVER__&&window.__QUILLO_DELIVER__(" + platform::json_text(message) + ")";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

gboolean GtkWebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  auto keep = w->self_.lock();
  if (w->desktop_.window_event(*w, WindowEventKind::close_requested) == CloseVerdict::prevent) return TRUE;
  w->alive_ = false;
  w->desktop_.window_event(*w, WindowEventKind::destroyed);
  GtkWindow* window = w->window_;
  w->window_ = nullptr;
  w->view_ = nullptr;
  gtk_widget_destroy(GTK_WIDGET(window));
  g_object_unref(window);
  return TRUE;
}

// Records the press for a window move the page may ask for; the view still gets the event.
gboolean GtkWebWindow::on_button(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  if (event->type == GDK_BUTTON_PRESS) {
    w->press_ = {event->button, event->x_root, event->y_root, event->time, true};
  } else if (event->type == GDK_BUTTON_RELEASE) {
    w->press_.held = false;
  }
  return FALSE;
}

// A web process that crashed or went past its memory limit leaves the window blank: the page
// loads again in a new one (it reads its state from the core as at any start). One that ends
// again and again is left ended, so that a page that crashes it cannot keep the program busy.
void GtkWebWindow::on_web_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || !w->alive_) return;
  constexpr auto kWithin = std::chrono::minutes(1);
  constexpr std::size_t kMostReloads = 3;
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(w->ended_, [&](auto at) { return now - at > kWithin; });
  w->ended_.push_back(now);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "exceeded its memory limit";
  if (w->ended_.size() > kMostReloads) {
    report_failure("web page " + w->config_.label,
                   std::string("its web process ") + why + " again; the page is not loaded again");
    return;
  }
  report_failure("web page " + w->config_.label,
                 std::string("its web process ") + why + "; loading the page again");
  std::string uri = std::string(kPageOrigin) + "/" + w->config_.url;
  webkit_web_view_load_uri(view, uri.c_str());
}

gboolean GtkWebWindow::on_input(GtkWidget*, GdkEvent* event, gpointer self) {
  switch (event->type) {
    case GDK_KEY_PRESS:
    case GDK_BUTTON_PRESS:
    case GDK_SCROLL:
    case GDK_MOTION_NOTIFY:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
      static_cast<GtkWebWindow*>(self)->desktop_.saw_input();
      break;
    default:
      break;
  }
  return FALSE;
}

gboolean GtkWebWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  w->desktop_.window_event(*w, WindowEventKind::focused);
  return FALSE;
}

gboolean GtkWebWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  w->desktop_.window_event(*w, WindowEventKind::unfocused);
  return FALSE;
}

// Raises the window and gives it the keyboard. Under X it is presented with the time of the click
// that asked for it, the tray host's where it passed one on and else the X server's time now: a
// request with an older time (the toolkit's own default, the last input in the program's windows)
// loses against the focus another program took since, with a window manager and without one.
// A moment later the window is looked at, and while it is shown but not holding the keyboard, the
// focus is set on it directly: the user asked for the window, and a window manager that keeps the
// focus elsewhere would leave the typed keys with another program.
void GtkWebWindow::take_focus(GtkWindow* w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) {
    gtk_window_present(w);
    return;
  }
  guint32 time = desktop_.recent_click_time();
  if (time == 0) time = gdk_x11_get_server_time(gdk);
  gdk_x11_window_set_user_time(gdk, time);
  gtk_window_present_with_time(w, time);
  g_timeout_add_full(G_PRIORITY_DEFAULT, kFocusCheckMs, &GtkWebWindow::check_focus,
                     new FocusCheck{self_, ++focus_request_, kFocusChecks},
                     [](gpointer data) { delete static_cast<FocusCheck*>(data); });
}

gboolean GtkWebWindow::check_focus(gpointer data) {
  auto* check = static_cast<FocusCheck*>(data);
  auto window = check->window.lock();
  if (!window || !window->alive_ || !window->window_ || check->request != window->focus_request_)
    return G_SOURCE_REMOVE;
  GtkWindow* w = window->window_;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  if (!gdk || !gtk_widget_get_visible(GTK_WIDGET(w)) || holds_keyboard(gdk)) return G_SOURCE_REMOVE;
  if (gdk_window_is_viewable(gdk)) {
    GdkDisplay* display = gdk_window_get_display(gdk);
    gdk_x11_display_error_trap_push(display);
    XSetInputFocus(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), RevertToParent,
                   gdk_x11_get_server_time(gdk));
    gdk_x11_display_error_trap_pop_ignored(display);
  }
  return --check->left > 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

gboolean GtkWebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string uri = webkit_uri_request_get_uri(request);
  // An export's link to a file its page made is a download, never a page to show.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_blob(uri)) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_page(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  // A link the user followed opens in the browser; nothing else leaves the program.
  if (is_external_url(uri) && webkit_navigation_action_is_user_gesture(action))
    w->desktop_.opened_external(uri);
  return TRUE;
}

GtkWidget* GtkWebWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean GtkWebWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "a bridge message must be a JSON text");
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  std::string body(text ? text : "");
  g_free(text);
  w->desktop_.invoke(*w, body, reply, jsc_value_get_context(value));
  return TRUE;
}

// ---- tray ----------------------------------------------------------------------------------

void GtkTray::build() {
  std::error_code ec;
  std::filesystem::create_directories(desktop_.options().icon_folder, ec);
  indicator_ = app_indicator_new_with_path(spec_.id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                           desktop_.options().icon_folder.c_str());
  apply_icon(spec_.icon);
  if (spec_.tooltip) app_indicator_set_title(indicator_, spec_.tooltip->c_str());
  if (spec_.title) {
    shown_title_ = spec_.title;
    app_indicator_set_label(indicator_, spec_.title->c_str(), "  Tracking · 00:00:00");
  }
  rebuild_menu();
  app_indicator_set_status(indicator_,
                           spec_.visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
}

void GtkTray::apply_icon(const Image& icon) {
  if (!indicator_ || icon.rgba.empty()) return;
  // Files are named by their content: an image seen before is switched to by name only.
  std::string name =
      "quillo-tray-" +
      sha256_base64(std::string_view(reinterpret_cast<const char*>(icon.rgba.data()), icon.rgba.size()))
          .substr(0, 16);
  for (char& c : name)
    if (c == '/' || c == '+' || c == '=') c = '_';
  if (name == shown_icon_) return;
  if (!written_icons_.contains(name)) {
    GdkPixbuf* pixbuf = pixbuf_of(icon);
    if (!pixbuf) return;
    gchar* png = nullptr;
    gsize png_size = 0;
    GError* error = nullptr;
    gboolean encoded = gdk_pixbuf_save_to_buffer(pixbuf, &png, &png_size, "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!encoded) {
      report_failure("tray icon", error ? error->message : "cannot encode the icon");
      if (error) g_error_free(error);
      return;
    }
    // Replaced by a rename inside the folder: a link planted under the name is never followed.
    auto written =
        write_file_replacing(desktop_.options().icon_folder, name + ".png", std::string_view(png, png_size));
    g_free(png);
    if (!written) {
      report_failure("tray icon", written.error());
      return;
    }
    written_icons_[name] = true;
  }
  app_indicator_set_icon_full(indicator_, name.c_str(), spec_.tooltip ? spec_.tooltip->c_str() : "");
  shown_icon_ = name;
}

void GtkTray::rebuild_menu() {
  if (!indicator_) return;
  GtkWidget* menu = gtk_menu_new();
  // AppIndicator reports no clicks on the icon: the popover opens from the menu's
  // first item, which a middle click on the icon activates too.
  GtkWidget* popover = gtk_menu_item_new_with_label("Show timer");
  auto keep = self_;
  connect_activate(
      popover,
      [this, keep](const std::string&) {
        if (!keep.lock()) return;
        TrayIconEvent event;
        event.kind = TrayIconEvent::Kind::click;
        event.button = MouseButton::left;
        event.state = ButtonState::up;
        desktop_.tray_icon_event(spec_, event);
      },
      "");
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), popover);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  fill_menu(GTK_MENU_SHELL(menu), spec_.menu.entries, nullptr, [this, keep](const std::string& id) {
    if (keep.lock()) desktop_.menu_event(spec_.on_menu_event, id);
  });
  gtk_widget_show_all(menu);
  // The middle-click target belongs to the menu being replaced, which goes with it:
  // the indicator must not look at it once the new menu is set.
  app_indicator_set_secondary_activate_target(indicator_, nullptr);
  app_indicator_set_menu(indicator_, GTK_MENU(menu));
  app_indicator_set_secondary_activate_target(indicator_, popover);
  // The indicator exported the menu's entries as it took it. A panel's click on one of them
  // carries the time of the click, which the window it shows is presented with.
  GList* entries = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* l = entries; l; l = l->next) {
    DbusmenuMenuitem* exported = dbusmenu_gtk_parse_get_cached_item(GTK_WIDGET(l->data));
    if (!exported) continue;
    auto* tray = new std::weak_ptr<GtkTray>(self_);
    g_signal_connect_data(
        exported, DBUSMENU_MENUITEM_SIGNAL_EVENT,
        G_CALLBACK(+[](DbusmenuMenuitem*, gchar* name, GVariant*, guint time, gpointer data) -> gboolean {
          auto t = static_cast<std::weak_ptr<GtkTray>*>(data)->lock();
          if (t && name && std::string_view(name) == DBUSMENU_MENUITEM_EVENT_ACTIVATED)
            t->desktop_.tray_entry_clicked(time);
          return FALSE;  // the entry is activated as usual
        }),
        tray, [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<GtkTray>*>(data); },
        GConnectFlags{});
  }
  g_list_free(entries);
}

// ---- desktop -------------------------------------------------------------------------------

std::shared_ptr<Backend> GtkDesktopImpl::backend() {
  if (!backend_) backend_ = std::make_shared<GtkBackend>(weak_from_this());
  return backend_;
}

void GtkDesktopImpl::serve(WebKitURISchemeRequest* request) {
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string path = raw_path ? raw_path : "/";
  auto fail = [request](const std::string& why) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  };
  if (!is_own_page(uri)) return fail("not found");
  if (path == "/" || path.empty()) path = "/index.html";
  const EmbeddedFile* file = context_.assets ? context_.assets->find(path) : nullptr;
  if (!file) return fail("not found: " + path);
  auto bytes = decompress(*file);
  if (!bytes) return fail(bytes.error());
  auto* owned = new std::string(std::move(*bytes));
  GBytes* data = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(data)));
  std::string mime(file->mime);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

void GtkDesktopImpl::invoke(GtkWebWindow& window, const std::string& body, WebKitScriptMessageReply* reply,
                            JSCContext* context) {
  pages_worked();
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  // The answer travels back on the main thread through the reply; the view may be gone by then.
  auto answer = [reply, context, keep = shared_from_this()](std::string json) {
    on_main([reply, context, json = std::move(json)] {
      JSCValue* value = jsc_value_new_string(context, json.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      g_object_unref(context);
      webkit_script_message_reply_unref(reply);
    });
  };
  // Nesting deeper than the bridge allows is refused before it becomes a value.
  Json parsed = platform::parse_json<Json>(body).value_or(Json(Json::value_t::discarded));
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
    answer(Json{{"err", "the message must be a JSON object with a text `cmd`"}}.dump());
    return;
  }
  Json args = parsed.contains("args") && !parsed["args"].is_null() ? parsed["args"] : Json::object();
  std::string label = window.label();
  std::string origin = std::string(kPageOrigin);
  if (const char* uri = window.view() ? webkit_web_view_get_uri(window.view()) : nullptr) {
    if (!is_own_page(uri)) origin = uri;
  }
  Channel::Sink sink = [weak = weak_from_this(), label](
                           std::uint64_t id,
                           const platform::OrderedJson& message) -> std::expected<void, std::string> {
    auto d = weak.lock();
    if (!d) return std::unexpected(std::string("the window is gone"));
    d->emit_to_views(label, platform::OrderedJson{{"channel", id}, {"message", message}});
    return {};
  };
  bridge_->invoke(label, origin, parsed["cmd"].get<std::string>(), std::move(args), std::move(sink),
                  Reply([answer](Answer a) {
                    answer(a ? platform::json_text(platform::OrderedJson{{"ok", std::move(*a)}})
                             : platform::json_text(platform::OrderedJson{{"err", std::move(a.error())}}));
                  }));
}

void GtkDesktopImpl::install_app_menu() {
  std::shared_ptr<GtkWebWindow> main;
  {
    std::lock_guard lock(mutex_);
    for (const auto& w : windows_)
      if (w->label() == kMainWindow) main = w;
  }
  if (!main || !main->window_) return;
  // The main window draws its own title bar: the menu lives in its keyboard
  // shortcuts only, which work while either window has focus.
  if (!accel_group_) {
    accel_group_ = gtk_accel_group_new();
    std::lock_guard lock(mutex_);
    for (const auto& w : windows_)
      if (w->window_) gtk_window_add_accel_group(w->window_, accel_group_);
  }
  // A hidden menu holds the accelerators.
  static GtkWidget* holder = nullptr;
  if (holder) gtk_widget_destroy(holder);
  holder = gtk_menu_new();
  gtk_menu_set_accel_group(GTK_MENU(holder), accel_group_);
  fill_menu(GTK_MENU_SHELL(holder), app_menu_.entries, accel_group_,
            [this](const std::string& id) { menu_event(app_menu_handler_, id); });
  gtk_widget_show_all(holder);
}

std::expected<void, std::string> GtkDesktopImpl::attach(const App& app, std::shared_ptr<Bridge> bridge) {
  app_ = app.weak();
  bridge_ = std::move(bridge);
  bridge_->add_own_origin(std::string(kPageOrigin));

  std::error_code ec;
  std::filesystem::create_directories(options_.web_data_folder, ec);
  std::string data = (options_.web_data_folder / "data").string();
  std::string cache = (options_.web_data_folder / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  web_context_.ptr = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // Before the first view starts the web process: it loads the module as it starts.
  if (!options_.web_extension_folder.empty() &&
      std::filesystem::is_regular_file(options_.web_extension_folder / kWebExtensionFile, ec)) {
    webkit_web_context_set_web_extensions_directory(web_context_.ptr, options_.web_extension_folder.c_str());
    web_extension_ = true;
  }
  webkit_web_context_register_uri_scheme(
      web_context_.ptr, std::string(kScheme).c_str(),
      [](WebKitURISchemeRequest* request, gpointer self) {
        static_cast<GtkDesktopImpl*>(self)->serve(request);
      },
      this, nullptr);
  watch_downloads(web_context_.ptr, [weak = weak_from_this()](std::string_view event,
                                                              const platform::OrderedJson& payload) {
    if (auto d = weak.lock())
      d->emit_to_views(std::nullopt, platform::OrderedJson{{"event", event}, {"payload", payload}});
  });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.ptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kScheme).c_str());
  WebKitWebView* first = nullptr;
  const bool main_paints = std::any_of(context_.windows.begin(), context_.windows.end(),
                                       [](const auto& c) { return c.create && c.label == kMainWindow; });
  for (const auto& config : context_.windows) {
    if (!config.create) continue;
    auto w = std::make_shared<GtkWebWindow>(*this, config);
    w->self_ = w;
    const bool load_now = !main_paints || config.label == kMainWindow;
    w->build(web_context_.ptr, first, load_now);
    if (!load_now) waiting_pages_.push_back(w);
    if (!first) first = w->view();
    std::lock_guard lock(mutex_);
    windows_.push_back(std::move(w));
  }
  if (!waiting_pages_.empty()) {
    g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, kOtherPagesAtLatestSeconds,
        [](gpointer raw) -> gboolean {
          if (auto d = static_cast<std::weak_ptr<GtkDesktopImpl>*>(raw)->lock()) d->load_waiting_pages();
          return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<GtkDesktopImpl>(weak_from_this()),
        [](gpointer raw) { delete static_cast<std::weak_ptr<GtkDesktopImpl>*>(raw); });
  }
  return {};
}

RunOutcome GtkDesktopImpl::run(App app, RunEventHandler handler) {
  handler_ = handler;
  if (handler_) {
    try {
      handler_(app, RunEvent{RunEventKind::ready, 0});
    } catch (const std::exception& e) {
      report_failure("run-event handler", e.what());
    }
  }
  if (web_extension_ && options_.collect_garbage_every.count() > 0) {
    // Looks a few times a period for its quiet moment.
    const auto tick = std::clamp<std::int64_t>(options_.collect_garbage_every.count() / 5, 100, 5000);
    last_collection_us_ = g_get_monotonic_time();
    collection_timer_ = g_timeout_add(
        static_cast<guint>(tick),
        [](gpointer self) -> gboolean {
          static_cast<GtkDesktopImpl*>(self)->collect_when_quiet();
          return G_SOURCE_CONTINUE;
        },
        this);
  }
  if (!exiting_) gtk_main();
  if (collection_timer_) g_source_remove(collection_timer_);
  collection_timer_ = 0;
  if (handler_) {
    try {
      handler_(app, RunEvent{RunEventKind::exit, exit_code_});
    } catch (const std::exception& e) {
      report_failure("run-event handler", e.what());
    }
  }
  return RunOutcome{exit_code_, restart_};
}

void GtkDesktopImpl::collect_garbage(std::function<void(bool)> done) {
  on_main([this, done = std::move(done), keep = shared_from_this()]() mutable {
    WebKitWebView* view = nullptr;
    {
      std::lock_guard lock(mutex_);
      for (const auto& w : windows_)
        if (w->alive() && w->view()) {
          view = w->view();
          break;
        }
    }
    // Both windows' pages share one web process: one page's request collects for both.
    if (!web_extension_ || !view) return done(false);
    using Done = std::function<void(bool)>;
    webkit_web_view_send_message_to_page(
        view, webkit_user_message_new(kCollectGarbage, nullptr), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Done> job(static_cast<Done*>(data));
          GError* error = nullptr;
          WebKitUserMessage* reply =
              webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (error) g_error_free(error);
          gboolean full = FALSE;
          if (reply) {
            GVariant* answer = webkit_user_message_get_parameters(reply);
            if (answer && g_variant_is_of_type(answer, G_VARIANT_TYPE("(b)")))
              g_variant_get(answer, "(b)", &full);
            g_object_unref(reply);
          }
          (*job)(full != FALSE);
        },
        new Done([this, keep, done = std::move(done)](bool full) {
          // Any full collection, asked for or periodic, starts the period again.
          last_collection_us_ = g_get_monotonic_time();
          if (full) ++full_collections_;
          done(full);
        }));
  });
}

bool display_available() {
  static const bool available = gtk_init_check(nullptr, nullptr);
  return available;
}

std::expected<std::shared_ptr<GtkDesktop>, std::string> make_gtk_desktop(const AppContext& context,
                                                                         GtkOptions options) {
  if (!display_available()) return std::unexpected(std::string("no display to open windows on"));
  return std::make_shared<GtkDesktopImpl>(context, std::move(options));
}

}  // namespace quillo::desktop::gtk
