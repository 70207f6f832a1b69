#pragma once
// A bare WebKitGTK program's pieces, the baselines of the desktop probes: the
// embedded pages served through the same kind of custom scheme as the program's,
// and windows whose page side of the bridge gives each call the answer the core
// gave the program's page to the same call (recorded by gtk_program_probe), null
// for any other: the pages show the same screens with no core behind them.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "desktop/app_context.h"
#include "desktop/bridge_shim.h"

namespace quillo::bench {

// A bridge transport answering from `answers` ({"CMD ARGS-AS-JSON": {"ok": ...}}, JSON text).
inline std::string answering_transport(const std::string& answers) {
  return "{start() {}, answers: " + answers +
         ", async call(cmd, args) { const a = this.answers[`${cmd} ${JSON.stringify(args)}`];"
         " return a === undefined ? {ok: null} : a; }}";
}

// The answers in the file that QUILLO_BENCH_ANSWERS names, "{}" without one.
inline std::string answers_from_env() {
  const char* file = std::getenv("QUILLO_BENCH_ANSWERS");
  if (!file || !*file) return "{}";
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str().empty() ? "{}" : text.str();
}

// Answers a quillo:// request from the embedded files; `data` is the AppContext.
inline void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* context = static_cast<const quillo::desktop::AppContext*>(data);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string path = raw_path ? raw_path : "/";
  if (path == "/" || path.empty()) path = "/index.html";
  const auto* file = context->assets ? context->assets->find(path) : nullptr;
  auto bytes = file ? quillo::desktop::decompress(*file) : std::unexpected(std::string("not found"));
  if (!bytes) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, bytes.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(bytes->data(), bytes->size()),
                                                             static_cast<gssize>(bytes->size()), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(bytes->size()),
                                   std::string(file->mime).c_str());
  g_object_unref(stream);
}

// The main page's first contentful paint, told through a message handler of its page, as the
// program's main page tells it: the other pages start loading then, as the program's do, or at
// the latest this long after the windows were made.
constexpr const char* kBarePainted = "bare-painted";
constexpr const char* kBarePaintedScript = R"JS((() => {
  const tell = () => window.webkit.messageHandlers["bare-painted"].postMessage("");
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
constexpr guint kOtherPagesAtLatestSeconds = 10;

inline void load_page(WebKitWebView* view, const std::string& url) {
  webkit_web_view_load_uri(view, ("quillo://localhost/" + url).c_str());
}

// A toplevel window of the configured size with a web view, loading the window's page when
// `load`; `related` shares its web process, as the program's two views do. `painted`, when
// given, is called once the page tells of its first contentful paint.
inline WebKitWebView* open_window(WebKitWebContext* web, WebKitWebView* related,
                                  const quillo::desktop::WindowConfig& config, bool shown,
                                  const std::string& transport, bool load = true,
                                  std::function<void()>* painted = nullptr, const std::string& extra = "") {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string shim = quillo::desktop::bridge_shim(config.label, transport);
  WebKitUserScript* script =
      webkit_user_script_new(shim.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  if (!extra.empty()) {
    WebKitUserScript* more =
        webkit_user_script_new(extra.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, more);
    webkit_user_script_unref(more);
  }
  if (painted) {
    WebKitUserScript* tell =
        webkit_user_script_new(kBarePaintedScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, tell);
    webkit_user_script_unref(tell);
    g_signal_connect(content, (std::string("script-message-received::") + kBarePainted).c_str(),
                     G_CALLBACK(+[](WebKitUserContentManager*, gpointer, gpointer then) {
                       (*static_cast<std::function<void()>*>(then))();
                     }),
                     painted);
    webkit_user_content_manager_register_script_message_handler(content, kBarePainted);
  }
  auto* view = WEBKIT_WEB_VIEW(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                      "user-content-manager", content, nullptr)
                                       : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web,
                                                      "user-content-manager", content, nullptr));
  g_object_unref(content);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(config.width),
                              static_cast<int>(config.height));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  gtk_widget_realize(window);
  if (shown) gtk_widget_show_all(window);
  if (load) load_page(view, config.url);
  return view;
}

// A web context with its data under `folder` and the quillo:// scheme served from `context`.
inline WebKitWebContext* bare_web_context(const std::filesystem::path& folder,
                                          const quillo::desktop::AppContext& context) {
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", (folder / "data").c_str(),
                                      "base-cache-directory", (folder / "cache").c_str(), nullptr);
  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_register_uri_scheme(web, "quillo", serve,
                                         const_cast<quillo::desktop::AppContext*>(&context), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, "quillo");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "quillo");
  return web;
}

// Runs an async function body in a page; `done` gets the JSON text of its value, or null.
inline void eval_async(WebKitWebView* view, const char* body,
                       std::function<void(std::optional<std::string>)> done) {
  webkit_web_view_call_async_javascript_function(
      view, body, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(std::optional<std::string>)>> then(
            static_cast<std::function<void(std::optional<std::string>)>*>(data));
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (!value) return (*then)(std::nullopt);
        char* json = jsc_value_to_json(value, 0);
        std::string text = json ? json : "null";
        g_free(json);
        g_object_unref(value);
        (*then)(text);
      },
      new std::function<void(std::optional<std::string>)>(std::move(done)));
}

// A bare program's start, the same for each bare probe: GTK on the display, the embedded
// files served under `home`, and both windows of the program with their pages (the main
// window shown as the program shows it at start when `main_shown`, the popover hidden, its page
// loaded after the main page's first paint as the program loads it), their
// bridges answering as answers_from_env() says.
struct BarePages {
  quillo::desktop::AppContext context = quillo::desktop::build_app_context();
  std::map<std::string, WebKitWebView*> views;
  // The pages that wait for the main page's first paint, with their addresses.
  std::vector<std::pair<WebKitWebView*, std::string>> waiting;
  std::function<void()> main_painted = [this] { load_waiting(); };
  // A script run at the start of every page, as the program's page script is.
  std::string page_script;

  void load_waiting() {
    for (const auto& [view, url] : waiting) load_page(view, url);
    waiting.clear();
  }

  // False (and a line on standard error) without a display or a window.
  bool open(const std::filesystem::path& home, bool main_shown) {
    if (!gtk_init_check(nullptr, nullptr)) {
      std::fprintf(stderr, "no display: run under xvfb-run\n");
      return false;
    }
    WebKitWebContext* web = bare_web_context(home / "webview", context);
    const std::string transport = answering_transport(answers_from_env());
    WebKitWebView* related = nullptr;
    for (const auto& config : context.windows) {
      if (!config.create) continue;
      const bool main = config.label == "main";
      related = open_window(web, related, config, main && main_shown, transport, main,
                            main ? &main_painted : nullptr, page_script);
      views[config.label] = related;
      if (!main) waiting.emplace_back(related, config.url);
    }
    if (!views.contains("main") || !views.contains("tray-popover")) {
      std::fprintf(stderr, "the application context has no main window or popover\n");
      return false;
    }
    g_timeout_add_seconds(
        kOtherPagesAtLatestSeconds,
        [](gpointer self) -> gboolean {
          static_cast<BarePages*>(self)->load_waiting();
          return G_SOURCE_REMOVE;
        },
        this);
    return true;
  }
  GtkWidget* window(const std::string& label) { return gtk_widget_get_toplevel(GTK_WIDGET(views.at(label))); }
};

}  // namespace quillo::bench
