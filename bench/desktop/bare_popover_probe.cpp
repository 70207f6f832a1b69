// The baseline of the popover's show: a bare WebKitGTK program with the popover's
// page loaded in a hidden window of the same size (the page side of the bridge
// answering every call with null); each round shows the window and times it to
// the page's paint after the show, then hides it; afterwards it measures its
// process tree's CPU over a span with the window hidden. Prints what
// popover_program_probe prints. Run by popover.mjs: arguments ROUNDS, IDLE_SECONDS
// and "blank" for an empty page instead of the popover's.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bare_webkit.h"
#include "popover_show_probe.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs the main loop until `done` holds or `wait` passed; a 20 ms tick wakes the
// loop to ask again, so the probe itself adds little CPU to what it measures.
template <class Done>
bool spin_until(Done done, std::chrono::milliseconds wait, guint tick_ms = 20) {
  const auto end = Clock::now() + wait;
  const guint tick = g_timeout_add(
      tick_ms, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool held = true;
  while (!done()) {
    if (Clock::now() > end) {
      held = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return held;
}

// The idle span wakes the loop only every 250 ms.
void spin_for(std::chrono::milliseconds span) {
  spin_until([] { return false; }, span, 250U);
}

// A page script's answer as JSON, or null when it failed or took over 10 s.
nlohmann::json eval(WebKitWebView* view, const char* body) {
  struct Slot {
    bool done = false;
    nlohmann::json value;
  } slot;
  webkit_web_view_call_async_javascript_function(
      view, body, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<Slot*>(data);
        s->done = true;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (!value) return;
        char* json = jsc_value_to_json(value, 0);
        s->value = nlohmann::json::parse(json ? json : "null", nullptr, false);
        g_free(json);
        g_object_unref(value);
      },
      &slot);
  spin_until([&] { return slot.done; }, std::chrono::seconds(10));
  return slot.value;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  const int idle_seconds = argc > 2 ? std::atoi(argv[2]) : 60;
  const char* home = std::getenv("HOME");
  if (!home || !gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display or no HOME: run by popover.mjs under xvfb-run\n");
    return 2;
  }
  const auto context = quillo::desktop::build_app_context();
  WebKitWebContext* web = quillo::bench::bare_web_context(std::filesystem::path(home) / "webview", context);
  WebKitWebView* view = nullptr;
  for (const auto& config : context.windows)
    if (config.label == "tray-popover") view = quillo::bench::open_window(web, nullptr, config, false);
  if (!view) return 2;
  // The floor of a hidden web view: the same window with an empty page of the same scheme.
  const bool blank = argc > 3 && std::string(argv[3]) == "blank";
  if (blank)
    webkit_web_view_load_html(view, "<html><body><div id=root>blank</div></body></html>",
                              "quillo://localhost/blank.html");
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
  const bool loaded = spin_until(
      [&] {
        static auto next = Clock::now();
        if (Clock::now() < next) return false;
        next = Clock::now() + std::chrono::milliseconds(50);
        return eval(view, quillo::bench::kLoadedScript) == true;
      },
      std::chrono::seconds(20));
  if (!loaded) {
    std::fprintf(stderr, "the popover page did not load\n");
    return 1;
  }
  spin_for(std::chrono::milliseconds(500));

  std::vector<double> shows;
  std::string first_mark;
  bool reloaded = false;
  for (int round = 0; round <= rounds; ++round) {
    (void)eval(view, quillo::bench::kArmShowScript);
    const double asked = quillo::bench::now_epoch_ms();
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    nlohmann::json shown;
    const bool painted = spin_until(
        [&] {
          shown = eval(view, quillo::bench::kShownScript);
          return shown.is_object() && !shown["shownAt"].is_null();
        },
        std::chrono::seconds(10));
    if (!painted) {
      std::fprintf(stderr, "the page did not paint after its show\n");
      return 1;
    }
    const std::string mark = shown["mark"].is_string() ? shown["mark"].get<std::string>() : "";
    if (first_mark.empty()) first_mark = mark;
    reloaded = reloaded || mark != first_mark;
    if (round > 0) shows.push_back(shown["shownAt"].get<double>() - asked);
    gtk_widget_hide(window);
    spin_for(std::chrono::milliseconds(200));
  }

  const auto visibility = eval(view, quillo::bench::kVisibilityScript);
  spin_for(std::chrono::seconds(2));
  const auto cpu_before = quillo::bench::tree_cpu_by_process();
  const auto started = Clock::now();
  spin_for(std::chrono::seconds(idle_seconds));
  const auto cpu = quillo::bench::cpu_spent(cpu_before, quillo::bench::tree_cpu_by_process());
  const double span = std::chrono::duration<double>(Clock::now() - started).count();
  const nlohmann::json result = {{"program", blank ? "bare-webkit-blank" : "bare-webkit"},
                                 {"showMs", shows},
                                 {"reloaded", reloaded},
                                 {"hiddenCpuSeconds", cpu.at("total")},
                                 {"hiddenCpuByProcess", cpu},
                                 {"hiddenSpanSeconds", span},
                                 {"hiddenVisibility", visibility}};
  std::printf("%s\n", result.dump().c_str());
  return 0;
}
