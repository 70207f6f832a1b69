// The tray popover in the whole program on a display (a fake Jira configured, a
// StatusNotifier host of its own): each round clicks the tray menu's "Show timer"
// over D-Bus and times it to the popover page's paint after the show, then hides
// the popover again; afterwards it measures the CPU of the program's process tree
// over a span with both windows hidden and whether the
// hidden page sees itself hidden. Run by popover.mjs: arguments ROUNDS and IDLE_SECONDS.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "notifier_watcher.h"
#include "popover_show_probe.h"
#include "program_world.h"

namespace {

using namespace std::chrono_literals;
using quillo::testing::Driver;
using quillo::testing::NotifierMenuRow;
using quillo::testing::wait_until;

int show_timer_row(const std::vector<NotifierMenuRow>& rows) {
  for (const auto& row : rows)
    if (row.label == "Show timer") return row.id;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  const int idle_seconds = argc > 2 ? std::atoi(argv[2]) : 60;
  quillo::fakes::FakeJira jira;
  jira.seed_issue(quillo::fakes::make_issue("10007", "PROJ-7", "Write the report"));
  jira.start();
  quillo::testing::ProgramHome home(jira);
  auto watcher = quillo::testing::NotifierWatcher::start();
  if (!watcher) {
    std::fprintf(stderr, "no StatusNotifier host: %s (run under dbus-run-session)\n",
                 watcher.error().c_str());
    return 2;
  }
  std::string failure;
  nlohmann::json result;
  const int code = quillo::testing::run_program([&](Driver& d) {
    struct Ender {
      quillo::platform::App app;
      ~Ender() { (void)app.exit(0); }
    } ender{d.app()};
    auto popover = d.app().window("tray-popover");
    auto main = d.app().window("main");
    auto item = (*watcher)->wait_for_item(10s);
    if (!popover || !main || !item || !d.page_painted("main")) {
      failure = "the program did not come up";
      return;
    }
    std::vector<NotifierMenuRow> rows;
    wait_until(
        [&] {
          auto read = (*watcher)->menu(*item);
          if (read) rows = *read;
          return show_timer_row(rows) >= 0;
        },
        5s);
    std::vector<double> shows;
    std::string first_mark;
    bool reloaded = false;
    for (int round = 0; round <= rounds && failure.empty(); ++round) {
      auto armed = d.eval("tray-popover", quillo::bench::kArmShowScript);
      if (!armed) {
        failure = armed.error();
        break;
      }
      const double asked = quillo::bench::now_epoch_ms();
      if (!(*watcher)->click(*item, show_timer_row(rows))) failure = "the tray click failed";
      nlohmann::json shown;
      const bool painted = wait_until(
          [&] {
            auto s = d.eval("tray-popover", quillo::bench::kShownScript);
            if (s) shown = *s;
            return s && !(*s)["shownAt"].is_null();
          },
          10s);
      if (!painted) {
        failure = "the popover did not paint after its show";
        break;
      }
      const std::string mark = shown["mark"].is_string() ? shown["mark"].get<std::string>() : "";
      if (first_mark.empty()) first_mark = mark;
      reloaded = reloaded || mark != first_mark;
      // The first show also lays the page out for the first time: a warm-up.
      if (round > 0) shows.push_back(shown["shownAt"].get<double>() - asked);
      (void)popover->hide();
      wait_until([&] { return !d.visible("tray-popover"); }, 5s);
      std::this_thread::sleep_for(200ms);
    }
    if (!failure.empty()) return;

    (void)main->hide();
    wait_until([&] { return !d.visible("main"); }, 5s);
    auto visibility = d.eval("tray-popover", quillo::bench::kVisibilityScript);
    std::this_thread::sleep_for(2s);
    const auto cpu_before = quillo::bench::tree_cpu_by_process();
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
    const auto cpu = quillo::bench::cpu_spent(cpu_before, quillo::bench::tree_cpu_by_process());
    const double span = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    result = {{"program", "quillo"},
              {"showMs", shows},
              {"reloaded", reloaded},
              {"hiddenCpuSeconds", cpu.at("total")},
              {"hiddenCpuByProcess", cpu},
              {"hiddenSpanSeconds", span},
              {"hiddenVisibility", visibility ? *visibility : nlohmann::json(nullptr)}};
  });
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    return 1;
  }
  std::printf("%s\n", result.dump().c_str());
  return code;
}
