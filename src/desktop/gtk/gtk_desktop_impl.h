#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/gtk/gtk_common.h"
#include "desktop/gtk/gtk_desktop.h"
#include "desktop/gtk/gtk_tray.h"
#include "desktop/gtk/gtk_web_window.h"

namespace quillo::desktop::gtk {

// A collection stops the pages for a moment: it waits until no input came for this long.
inline constexpr gint64 kQuietBeforeCollectionUs = 2 * G_USEC_PER_SEC;
// A click on a tray menu entry names the window it shows for this long (its time goes with it).
inline constexpr gint64 kActivationFreshUs = G_USEC_PER_SEC;

// The GTK desktop: its windows, tray icons, app menu and the pages' web context.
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

}  // namespace quillo::desktop::gtk
