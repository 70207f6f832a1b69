/*
 * Sets up the GTK desktop, runs its main loop and carries events from the program to the pages.
 * make_gtk_desktop() checks for a display, attach() creates the web context and the windows, and
 * run() then blocks until the loop ends. The web context must be fully configured before the first
 * window is built on it. Callbacks that can outlast the desktop hold it weakly, while a garbage
 * collection under way keeps it alive. The mutex guards the window list.
 */
#include "desktop/gtk/gtk_desktop.h"

#include <algorithm>
#include <filesystem>

#include "desktop/gtk/downloads.h"
#include "desktop/gtk/gtk_desktop_impl.h"
#include "desktop/gtk/gtk_menus.h"

namespace quillo::desktop::gtk {

namespace {

constexpr std::string_view kScheme = "quillo";
// The program's module in the pages' web process (web_extension.cpp) and its one request.
constexpr std::string_view kWebExtensionFile = "libquillo-web-extension.so";
constexpr const char* kCollectGarbage = "quillo:collect-garbage";
// The other windows' pages start loading at the main page's first paint, at the
// latest this long after the windows were made.
constexpr guint kOtherPagesAtLatestSeconds = 10;

// Lets other code reach the desktop without owning it. The desktop keeps this object in backend_,
// so a strong pointer back would be a cycle that frees neither. Each call locks the pointer anew
// and returns an error once the desktop is gone.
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
    // Success means only that the desktop existed when the task was handed over. From another
    // thread the task may still be waiting when this returns.
    if (!desktop_.lock()) return std::unexpected(std::string("the event loop no longer takes tasks"));
    on_main(std::move(task));
    return {};
  }

 private:
  std::weak_ptr<GtkDesktopImpl> desktop_;
};

}  // namespace

std::shared_ptr<Backend> GtkDesktopImpl::backend() {
  // weak_from_this() gives a usable pointer only when a shared_ptr already owns the desktop, as
  // make_gtk_desktop() arranges.
  if (!backend_) backend_ = std::make_shared<GtkBackend>(weak_from_this());
  return backend_;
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
    // Created on the first call that finds the main window; later calls keep the group and only
    // refill the menu.
    accel_group_ = gtk_accel_group_new();
    std::lock_guard lock(mutex_);
    for (const auto& w : windows_)
      if (w->window_) gtk_window_add_accel_group(w->window_, accel_group_);
  }
  // A hidden menu holds the accelerators.
  static GtkWidget* holder = nullptr;
  // The menu is static, so a repeated install has to destroy the earlier one or both would hold
  // accelerators in the same group.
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
  // The context keeps its own reference to the manager, so the one from creating it is released
  // here.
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
  // The notice lives as long as the context, which this object holds; capturing a strong pointer
  // would keep both alive for good.
  watch_downloads(web_context_.ptr, [weak = weak_from_this()](std::string_view event,
                                                              const platform::OrderedJson& payload) {
    if (auto d = weak.lock())
      d->emit_to_views(std::nullopt, platform::OrderedJson{{"event", event}, {"payload", payload}});
  });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.ptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kScheme).c_str());
  WebKitWebView* first = nullptr;
  // Other pages wait only if a main window will be created to paint first. With a main and a
  // second window the second one waits; with the second alone, it loads at once.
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
    // Locked only for the insertion, so build() above runs without the mutex held.
    std::lock_guard lock(mutex_);
    windows_.push_back(std::move(w));
  }
  // A one-shot fallback for pages still waiting. The timer owns a boxed weak pointer, so it does
  // nothing if the desktop has ended, and its destroy function frees the box.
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
  // An exception from the handler is reported and not passed on, so the loop still starts after
  // "ready" and the outcome is still returned after "exit".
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
    // Counts the first period from here, not from a zero time that would make a collection look
    // long overdue.
    last_collection_us_ = g_get_monotonic_time();
    collection_timer_ = g_timeout_add(
        static_cast<guint>(tick),
        [](gpointer self) -> gboolean {
          static_cast<GtkDesktopImpl*>(self)->collect_when_quiet();
          return G_SOURCE_CONTINUE;
        },
        this);
  }
  // The "ready" handler may already have asked to exit. No loop was running to be stopped then, so
  // entering one now would block.
  if (!exiting_) gtk_main();
  // The timer holds a plain pointer to this object, so it must not stay installed after run()
  // returns.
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
  // keep holds the desktop until the posted task runs, and its copy in Done holds it until the
  // reply arrives, since both use this.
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
          // Takes ownership of the callback first, so it is freed on every path once it has been
          // called.
          std::unique_ptr<Done> job(static_cast<Done*>(data));
          GError* error = nullptr;
          WebKitUserMessage* reply =
              webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (error) g_error_free(error);
          // Stays false on an error, a missing reply or an answer of another type, so done still
          // gets called, with false.
          gboolean full = FALSE;
          if (reply) {
            GVariant* answer = webkit_user_message_get_parameters(reply);
            // g_variant_get() needs a value that matches its format, so the type is checked before
            // unpacking.
            if (answer && g_variant_is_of_type(answer, G_VARIANT_TYPE("(b)")))
              g_variant_get(answer, "(b)", &full);
            g_object_unref(reply);
          }
          (*job)(full != FALSE);
        },
        new Done([this, keep, done = std::move(done)](bool full) {
          // Any full collection, asked for or periodic, starts the period again.
          last_collection_us_ = g_get_monotonic_time();
          // The time above is renewed whatever the answer; only the count depends on a full
          // collection.
          if (full) ++full_collections_;
          done(full);
        }));
  });
}

bool display_available() {
  // The static runs gtk_init_check() once and keeps its answer, so a display that appears later is
  // not noticed.
  static const bool available = gtk_init_check(nullptr, nullptr);
  return available;
}

std::expected<std::shared_ptr<GtkDesktop>, std::string> make_gtk_desktop(const AppContext& context,
                                                                         GtkOptions options) {
  // This check also initialises GTK, so it has to come before the desktop is constructed.
  if (!display_available()) return std::unexpected(std::string("no display to open windows on"));
  return std::make_shared<GtkDesktopImpl>(context, std::move(options));
}

}  // namespace quillo::desktop::gtk
