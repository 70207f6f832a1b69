// The baseline of the desktop's start: a bare WebKitGTK program that opens the
// same two windows and loads the same embedded pages through the same kind of
// custom scheme, with the page side of the bridge answering every call with null
// (no core behind it). Prints what gtk_program_probe prints. Run by gtk-start.mjs.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string>

#include "desktop/app_context.h"
#include "desktop/bridge_shim.h"
#include "gtk_start_probe.h"

namespace {

constexpr const char* kNullTransport = "{start() {}, async call() { return {ok: null}; }}";

struct Bare {
  quillo::desktop::AppContext context = quillo::desktop::build_app_context();
  double launched = 0;
  WebKitWebView* main = nullptr;
  WebKitWebView* popover = nullptr;
  double first_paint = -1;
  bool asked = false;
  bool popover_loaded = false;
};

void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* bare = static_cast<Bare*>(data);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string path = raw_path ? raw_path : "/";
  if (path == "/" || path.empty()) path = "/index.html";
  const auto* file = bare->context.assets ? bare->context.assets->find(path) : nullptr;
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

WebKitWebView* open_window(WebKitWebContext* web, WebKitWebView* related,
                           const quillo::desktop::WindowConfig& config, bool shown) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string shim = quillo::desktop::bridge_shim(config.label, kNullTransport);
  WebKitUserScript* script =
      webkit_user_script_new(shim.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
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
  webkit_web_view_load_uri(view, ("quillo://localhost/" + config.url).c_str());
  return view;
}

void ask(Bare* bare, WebKitWebView* view, const char* body, void (*take)(Bare*, const std::string&)) {
  bare->asked = true;
  struct Job {
    Bare* bare;
    void (*take)(Bare*, const std::string&);
  };
  webkit_web_view_call_async_javascript_function(
      view, body, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Job> job(static_cast<Job*>(data));
        job->bare->asked = false;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (!value) return;
        char* json = jsc_value_to_json(value, 0);
        job->take(job->bare, json ? json : "null");
        g_free(json);
        g_object_unref(value);
      },
      new Job{bare, take});
}

gboolean poll(gpointer data) {
  auto* bare = static_cast<Bare*>(data);
  if (bare->asked) return G_SOURCE_CONTINUE;
  if (bare->first_paint < 0) {
    ask(bare, bare->main, quillo::bench::kFirstPaintScript, [](Bare* b, const std::string& answer) {
      if (answer != "null") b->first_paint = std::stod(answer) - b->launched;
    });
    return G_SOURCE_CONTINUE;
  }
  if (!bare->popover_loaded) {
    ask(bare, bare->popover, quillo::bench::kLoadedScript,
        [](Bare* b, const std::string& answer) { b->popover_loaded = answer == "true"; });
    return G_SOURCE_CONTINUE;
  }
  g_timeout_add(
      1000,
      [](gpointer p) -> gboolean {
        quillo::bench::print_result("bare-webkit", static_cast<Bare*>(p)->first_paint,
                                    quillo::bench::tree_memory());
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      bare);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main() {
  const auto launch = quillo::bench::launch_from_env();
  if (!launch) return 2;
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display: run under xvfb-run\n");
    return 2;
  }
  Bare bare;
  bare.launched = launch->at_ms;
  const std::filesystem::path data = launch->home / "webview";
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", (data / "data").c_str(), "base-cache-directory",
                                      (data / "cache").c_str(), nullptr);
  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_register_uri_scheme(web, "quillo", serve, &bare, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, "quillo");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "quillo");
  for (const auto& config : bare.context.windows) {
    if (!config.create) continue;
    if (config.label == "main") bare.main = open_window(web, bare.popover, config, true);
    if (config.label == "tray-popover") bare.popover = open_window(web, bare.main, config, false);
  }
  if (!bare.main || !bare.popover) return 2;
  g_timeout_add(10, poll, &bare);
  gtk_main();
  return 0;
}
