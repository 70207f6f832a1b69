// The baseline of the desktop's start: a bare WebKitGTK program that opens the
// same two windows and loads the same embedded pages through the same kind of
// custom scheme, with the page side of the bridge answering every call with null
// (no core behind it). Prints what gtk_program_probe prints. Run by gtk-start.mjs.
#include <memory>
#include <string>

#include "bare_webkit.h"
#include "gtk_start_probe.h"

namespace {

struct Bare {
  quillo::desktop::AppContext context = quillo::desktop::build_app_context();
  double launched = 0;
  WebKitWebView* main = nullptr;
  WebKitWebView* popover = nullptr;
  double first_paint = -1;
  bool asked = false;
  bool popover_loaded = false;
};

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
  WebKitWebContext* web = quillo::bench::bare_web_context(launch->home / "webview", bare.context);
  for (const auto& config : bare.context.windows) {
    if (!config.create) continue;
    if (config.label == "main") bare.main = quillo::bench::open_window(web, bare.popover, config, true);
    if (config.label == "tray-popover")
      bare.popover = quillo::bench::open_window(web, bare.main, config, false);
  }
  if (!bare.main || !bare.popover) return 2;
  g_timeout_add(10, poll, &bare);
  gtk_main();
  return 0;
}
