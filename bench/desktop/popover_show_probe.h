#pragma once
// What both popover probes measure: the time from asking for the popover to its
// page painting after the show, whether the show reloaded the page, and the CPU
// the program's process tree spends while the popover is hidden. One JSON line.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtk_start_probe.h"
#include "notifier_watcher.h"
#include "program_world.h"

namespace quillo::bench {

// A page script: arms the page for one show. The page keeps a mark that a reload
// would lose, and notes when it paints after becoming visible (two animation
// frames: the first runs before the paint, the second after it).
inline constexpr const char* kArmShowScript = R"JS(
window.__quilloMark ??= `${performance.timeOrigin}:${Math.random()}`;
window.__quilloShownAt = null;
if (!window.__quilloArmed) {
  window.__quilloArmed = true;
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState !== "visible") return;
    requestAnimationFrame(() => requestAnimationFrame(() => {
      window.__quilloShownAt ??= performance.timeOrigin + performance.now();
    }));
  });
}
return { mark: window.__quilloMark, visibility: document.visibilityState };
)JS";

// A page script: when the page painted after the show (ms since the epoch, or null) and its mark.
inline constexpr const char* kShownScript = R"JS(
return { shownAt: window.__quilloShownAt ?? null, mark: window.__quilloMark ?? null };
)JS";

// A page script: whether the page itself sees it is hidden (its visibility-bound polls pause).
inline constexpr const char* kVisibilityScript = "return document.visibilityState;";

// User and system CPU seconds of this process and of every process below it, by
// process name (WebKit's web and network processes are separate).
inline std::map<std::string, double> tree_cpu_by_process() {
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  std::map<std::string, double> out;
  std::vector<int> pending{::getpid()};
  while (!pending.empty()) {
    const int pid = pending.back();
    pending.pop_back();
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "PID (NAME) STATE ...": state is field 3, utime 14, stime 15.
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open != std::string::npos && close != std::string::npos && close > open) {
      double seconds = 0;
      std::istringstream fields(text.substr(close + 2));
      std::string field;
      for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) seconds += std::stod(field) / tick;
      }
      out[text.substr(open + 1, close - open - 1)] += seconds;
    }
    for (int child : children_of(pid)) pending.push_back(child);
  }
  return out;
}

// What each process spent between two readings, and the sum under "total".
inline std::map<std::string, double> cpu_spent(const std::map<std::string, double>& before,
                                               const std::map<std::string, double>& after) {
  std::map<std::string, double> out;
  double total = 0;
  for (const auto& [name, seconds] : after) {
    const auto was = before.find(name);
    const double spent = seconds - (was == before.end() ? 0 : was->second);
    out[name] = spent;
    total += spent;
  }
  out["total"] = total;
  return out;
}

// What a popover probe's program gives the commands below, from a thread of its own.
struct PopoverHooks {
  // An async function body's value in a window's page; null when it failed.
  std::function<nlohmann::json(const std::string& label, const char* body)> eval;
  std::function<void(const std::string& label)> hide;
  std::function<bool(const std::string& label)> visible;
};

// The tray item's "Show timer" row, waiting for the item and its menu; -1 when none came.
inline int show_timer_row(testing::NotifierWatcher& watcher, testing::NotifierItem& item) {
  using namespace std::chrono_literals;
  auto found = watcher.wait_for_item(10s);
  if (!found) return -1;
  item = *found;
  int row = -1;
  testing::wait_until(
      [&] {
        auto rows = watcher.menu(item);
        if (rows) row = testing::row_id(*rows, "Show timer");
        return row >= 0;
      },
      5s);
  return row;
}

// Serves popover.mjs's commands from standard input, one a line, each answered with one JSON
// line on standard output, so that the script can interleave two programs' shows:
//   "show": arms the popover's page, clicks the tray menu's "Show timer" over D-Bus and times it
//           to the page's paint after the show, then hides the popover: {"showMs", "mark"};
//   "hide-main": hides the main window: {"visibility": what the popover's page sees};
//   "idle SECONDS": both windows hidden, the CPU of the process tree over that span:
//           {"cpuSeconds", "spanSeconds", "byProcess"};
//   "end": ends. Answers the failure that ended it, or nothing.
inline std::string serve_popover_commands(testing::NotifierWatcher& watcher, const PopoverHooks& hooks) {
  using namespace std::chrono_literals;
  testing::NotifierItem item;
  const int row = show_timer_row(watcher, item);
  if (row < 0) return "no tray item with a \"Show timer\" row";
  const auto answer = [](const nlohmann::json& j) {
    std::printf("%s\n", j.dump().c_str());
    std::fflush(stdout);
  };
  answer({{"ready", true}});
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "end") return {};
    if (line == "show") {
      if (hooks.eval("tray-popover", kArmShowScript).is_null()) return "the popover's page did not answer";
      const double asked = now_epoch_ms();
      if (!watcher.click(item, row)) return "the tray click failed";
      nlohmann::json shown;
      const bool painted = testing::wait_until(
          [&] {
            shown = hooks.eval("tray-popover", kShownScript);
            return shown.is_object() && !shown["shownAt"].is_null();
          },
          10s);
      if (!painted) return "the popover did not paint after its show";
      answer({{"showMs", shown["shownAt"].get<double>() - asked}, {"mark", shown["mark"]}});
      hooks.hide("tray-popover");
      testing::wait_until([&] { return !hooks.visible("tray-popover"); }, 5s);
      std::this_thread::sleep_for(200ms);
    } else if (line == "hide-main") {
      hooks.hide("main");
      testing::wait_until([&] { return !hooks.visible("main"); }, 5s);
      answer({{"visibility", hooks.eval("tray-popover", kVisibilityScript)}});
    } else if (line.rfind("idle ", 0) == 0) {
      const auto before = tree_cpu_by_process();
      const auto started = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(std::chrono::duration<double>(std::stod(line.substr(5))));
      const auto cpu = cpu_spent(before, tree_cpu_by_process());
      const double span = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      answer({{"cpuSeconds", cpu.at("total")}, {"spanSeconds", span}, {"byProcess", cpu}});
    }
  }
  return {};
}

}  // namespace quillo::bench
