#pragma once
// What both popover probes measure: the time from asking for the popover to its
// page painting after the show, whether the show reloaded the page, and the CPU
// the program's process tree spends while the popover is hidden. One JSON line.
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gtk_start_probe.h"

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

}  // namespace quillo::bench
