#pragma once
// What both start-up probes report: the time from their launch to the main page's
// first contentful paint, and the memory of the process with its web processes
// once both pages have loaded. One JSON line on standard output.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace quillo::bench {

// What the launcher tells a probe: its clock at the launch in ms since the epoch
// (QUILLO_BENCH_LAUNCHED_MS) and the fresh home folder (HOME).
struct Launch {
  double at_ms = 0;
  std::filesystem::path home;
};

// The launch, or null (and a line on standard error) when the probe was not started by gtk-start.mjs.
inline std::optional<Launch> launch_from_env() {
  const char* at = std::getenv("QUILLO_BENCH_LAUNCHED_MS");
  const char* home = std::getenv("HOME");
  if (!at || !*at || !home || !*home) {
    std::fprintf(stderr, "run by gtk-start.mjs (QUILLO_BENCH_LAUNCHED_MS and HOME are needed)\n");
    return std::nullopt;
  }
  return Launch{std::strtod(at, nullptr), home};
}

// A page script (an async function body): the first contentful paint in ms since
// the epoch, or null when there is none yet.
inline constexpr const char* kFirstPaintScript = R"JS(
const entry = performance.getEntriesByName("first-contentful-paint")[0];
return entry ? performance.timeOrigin + entry.startTime : null;
)JS";

// A page script: whether the document has loaded.
inline constexpr const char* kLoadedScript = "return document.readyState === 'complete';";

inline std::vector<int> children_of(int pid) {
  std::vector<int> out;
  const std::string base = "/proc/" + std::to_string(pid) + "/task";
  DIR* tasks = ::opendir(base.c_str());
  if (!tasks) return out;
  while (dirent* task = ::readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    std::ifstream in(base + "/" + task->d_name + "/children");
    for (int child; in >> child;) out.push_back(child);
  }
  ::closedir(tasks);
  return out;
}

// A field of /proc/PID/smaps_rollup in kB (Rss, Pss).
inline long rollup_kb(int pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string name; in >> name;) {
    long kb = 0;
    if (name == field + ":" && in >> kb) return kb;
  }
  return 0;
}

struct Memory {
  long rss_kb = 0;
  long pss_kb = 0;
  int processes = 0;
};

// This process and every process below it (WebKit's web and network processes).
inline Memory tree_memory() {
  Memory m;
  std::vector<int> pending{::getpid()};
  while (!pending.empty()) {
    const int pid = pending.back();
    pending.pop_back();
    m.rss_kb += rollup_kb(pid, "Rss");
    m.pss_kb += rollup_kb(pid, "Pss");
    ++m.processes;
    for (int child : children_of(pid)) pending.push_back(child);
  }
  return m;
}

inline void print_result(const char* what, double first_paint_ms, const Memory& m) {
  std::printf("{\"program\":\"%s\",\"firstPaintMs\":%.1f,\"rssKb\":%ld,\"pssKb\":%ld,\"processes\":%d}\n",
              what, first_paint_ms, m.rss_kb, m.pss_kb, m.processes);
  std::fflush(stdout);
}

inline double now_epoch_ms() {
  using namespace std::chrono;
  return static_cast<double>(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) /
         1000;
}

}  // namespace quillo::bench
