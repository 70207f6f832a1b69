// The baseline of the popover's show: a bare WebKitGTK program with both of the
// program's pages (bare_webkit.h: the core's recorded answers, no core), the popover's
// page in a hidden window of the same size, and a tray item of its own whose menu
// row "Show timer" shows that window, as the program's tray does. Serves popover.mjs's
// commands (popover_show_probe.h) the same way popover_program_probe does: the show
// clicked over D-Bus, and the CPU over spans with both windows hidden. Run by popover.mjs.
#include <libayatana-appindicator/app-indicator.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "bare_webkit.h"
#include "notifier_watcher.h"
#include "popover_show_probe.h"

namespace {

// Runs `work` on the main loop and waits for what it answers.
template <class T>
T on_main(std::function<T()> work) {
  struct Job {
    std::function<T()> work;
    std::promise<T> done;
  };
  auto* job = new Job{std::move(work), {}};
  auto answer = job->done.get_future();
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* j = static_cast<Job*>(data);
        j->done.set_value(j->work());
        delete j;
        return G_SOURCE_REMOVE;
      },
      job);
  return answer.get();
}

// A page's answer as JSON, asked from a thread other than the main loop's; null after 10 s.
nlohmann::json eval_from_thread(WebKitWebView* view, const char* body) {
  struct Job {
    WebKitWebView* view;
    const char* body;
    std::shared_ptr<std::promise<nlohmann::json>> answer;
  };
  auto answer = std::make_shared<std::promise<nlohmann::json>>();
  auto future = answer->get_future();
  g_idle_add(
      [](gpointer data) -> gboolean {
        std::unique_ptr<Job> job(static_cast<Job*>(data));
        quillo::bench::eval_async(job->view, job->body, [answer = job->answer](auto text) {
          answer->set_value(text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json());
        });
        return G_SOURCE_REMOVE;
      },
      new Job{view, body, answer});
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return {};
  return future.get();
}

}  // namespace

int main() {
  const char* home = std::getenv("HOME");
  if (!home) return 2;
  auto watcher = quillo::testing::NotifierWatcher::start();
  if (!watcher) {
    std::fprintf(stderr, "no StatusNotifier host: %s (run under dbus-run-session)\n",
                 watcher.error().c_str());
    return 2;
  }
  quillo::bench::BarePages bare;
  if (!bare.open(home, true)) return 2;
  GtkWidget* popover = bare.window("tray-popover");

  AppIndicator* indicator =
      app_indicator_new("quillo-bench-bare", "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* show = gtk_menu_item_new_with_label("Show timer");
  g_signal_connect(show, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer window) {
                     gtk_widget_show_all(GTK_WIDGET(window));
                     gtk_window_present(GTK_WINDOW(window));
                   }),
                   popover);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), show);
  gtk_widget_show_all(menu);
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);

  std::string failure;
  std::thread driving([&] {
    const auto loaded = [&](const char* label) {
      return quillo::testing::wait_until(
          [&] { return eval_from_thread(bare.views.at(label), quillo::bench::kLoadedScript) == true; },
          std::chrono::seconds(20));
    };
    if (!loaded("main") || !loaded("tray-popover")) {
      failure = "the pages did not load";
    } else {
      quillo::bench::PopoverHooks hooks{
          .eval = [&](const std::string& label,
                      const char* body) { return eval_from_thread(bare.views.at(label), body); },
          .hide =
              [&](const std::string& label) {
                on_main<bool>([&] {
                  gtk_widget_hide(bare.window(label));
                  return true;
                });
              },
          .visible =
              [&](const std::string& label) {
                return on_main<bool>([&] { return gtk_widget_get_visible(bare.window(label)) != FALSE; });
              },
      };
      failure = quillo::bench::serve_popover_commands(**watcher, hooks);
    }
    g_idle_add(
        [](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  });
  gtk_main();
  driving.join();
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    return 1;
  }
  return 0;
}
