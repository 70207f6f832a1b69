#pragma once
// What both start-up probes report: the time from their launch to the main page's
// first contentful paint and what the page shows then, and the memory of the process
// with its web processes once both pages have loaded. One JSON line on standard output.
#include <dirent.h>
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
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
// the epoch and the screen the page shows, or null when there is no paint yet.
inline constexpr const char* kFirstPaintScript = R"JS(
const entry = performance.getEntriesByName("first-contentful-paint")[0];
if (!entry) return null;
const screen = [...document.querySelectorAll("#root [data-testid]")].slice(0, 3).map((e) => e.dataset.testid);
return { at: performance.timeOrigin + entry.startTime, screen: screen.join(" > ") };
)JS";

// A script at the start of each page: the moment of the first frame that shows the page's
// settled screen (a screen under #root, the loading screen gone), in ms since the epoch, as
// window.__quilloSettledAt, so that both programs are timed to the same screen.
inline constexpr const char* kSettledMarkScript = R"JS(
(() => {
  const look = () => {
    if (document.querySelector("#root [data-testid]") && !document.querySelector('[data-testid="loading-screen"]'))
      return requestAnimationFrame(() => (window.__quilloSettledAt = performance.timeOrigin + performance.now()));
    requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
})();
)JS";

// A page script: the moment kSettledMarkScript kept, or null.
inline constexpr const char* kSettledAtScript = R"JS(
return window.__quilloSettledAt ?? null;
)JS";

// A page script: the screen the page shows.
inline constexpr const char* kScreenScript = R"JS(
return [...document.querySelectorAll("#root [data-testid]")].slice(0, 3).map((e) => e.dataset.testid).join(" > ");
)JS";

// A script at the start of each page that keeps the core's answer to each call the page makes
// (its first answer for each command with the same arguments), for the bare program to give
// its pages the same answers: window.__quilloAnswers["CMD ARGS-AS-JSON"] = {"ok": ...}.
inline constexpr const char* kRecordAnswersScript = R"JS(
(() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillo;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const answers = (window.__quilloAnswers = {});
  handler.postMessage = (message) => {
    const reply = post(message);
    Promise.resolve(reply).then((text) => {
      try {
        const { cmd, args } = JSON.parse(message);
        const key = `${cmd} ${JSON.stringify(args)}`;
        if (!(key in answers)) answers[key] = JSON.parse(text);
      } catch {}
    }, () => {});
    return reply;
  };
})();
)JS";

// A page script: the answers kept by kRecordAnswersScript.
inline constexpr const char* kAnswersScript = "return window.__quilloAnswers ?? {};";

// A page script: whether the window's own page has loaded (not the blank one before it).
inline constexpr const char* kLoadedScript =
    "return location.protocol === 'quillo:' && document.readyState === 'complete';";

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

// This process and every process below it (WebKit's web and network processes) but `apart`
// (the fake Jira's).
inline Memory tree_memory(int apart = 0) {
  Memory m;
  std::vector<int> pending{::getpid()};
  while (!pending.empty()) {
    const int pid = pending.back();
    pending.pop_back();
    if (pid == apart) continue;
    m.rss_kb += rollup_kb(pid, "Rss");
    m.pss_kb += rollup_kb(pid, "Pss");
    ++m.processes;
    for (int child : children_of(pid)) pending.push_back(child);
  }
  return m;
}

inline double now_epoch_ms() {
  using namespace std::chrono;
  return static_cast<double>(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) /
         1000;
}

// Runs an async function body in a window's page ("main", "tray-popover") on the main loop;
// `done` gets the JSON text of its value, or null when it failed.
using PageEval = std::function<void(const std::string& label, const char* body,
                                    std::function<void(std::optional<std::string>)> done)>;

// What both start-up probes do once their windows are opening, on the main loop (`first`: the
// result's first fields, the program's name and the time from the launch to the loop's first
// turn, "readyMs"): ask the main
// page every 10 ms for its first paint, then the popover's page until it has loaded; a second
// later (the first burst of work settled) the memory of the process tree but `apart`, the
// screens both pages show, and with `record` the answers the pages were given (see
// kRecordAnswersScript). Prints the JSON line and calls `quit`.
inline void measure_start(nlohmann::json first, double launched, PageEval eval, bool record, int apart,
                          std::function<void()> quit) {
  struct Run {
    nlohmann::json out;
    PageEval eval;
    double launched;
    bool record;
    int apart;
    std::function<void()> quit;
    bool asking = false;
    int step = 0;  // 0: first paint, 1: the popover's load, 2: the rest
  };
  auto run =
      std::make_shared<Run>(Run{std::move(first), std::move(eval), launched, record, apart, std::move(quit)});
  const auto parse = [](const std::optional<std::string>& text) {
    return text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
  };
  // The last readings, one after the other.
  const auto finish = [run, parse] {
    const Memory m = tree_memory(run->apart);
    run->out["rssKb"] = m.rss_kb;
    run->out["pssKb"] = m.pss_kb;
    run->out["processes"] = m.processes;
    run->eval("main", kSettledAtScript, [run, parse](auto at) {
      const nlohmann::json settled = parse(at);
      if (settled.is_number()) run->out["settledPaintMs"] = settled.get<double>() - run->launched;
      run->eval("main", kScreenScript, [run, parse](auto screen) {
        run->out["settledScreen"] = parse(screen);
        const auto print = [run] {
          std::printf("%s\n", run->out.dump().c_str());
          std::fflush(stdout);
          run->quit();
        };
        if (!run->record) return print();
        run->eval("main", kAnswersScript, [run, parse, print](auto main) {
          run->eval("tray-popover", kAnswersScript, [run, parse, print, main](auto popover) {
            nlohmann::json answers = parse(popover);
            if (!answers.is_object()) answers = nlohmann::json::object();
            const nlohmann::json ours = parse(main);
            if (ours.is_object()) answers.update(ours);
            run->out["answers"] = answers;
            print();
          });
        });
      });
    });
  };
  auto* step = new std::function<bool()>([run, parse, finish] {
    if (run->asking) return true;
    run->asking = true;
    if (run->step == 0) {
      run->eval("main", kFirstPaintScript, [run, parse](auto answer) {
        run->asking = false;
        const nlohmann::json paint = parse(answer);
        if (!paint.is_object()) return;
        run->out["firstPaintMs"] = paint["at"].get<double>() - run->launched;
        run->out["firstScreen"] = paint["screen"];
        run->step = 1;
      });
      return true;
    }
    if (run->step == 1) {
      run->eval("tray-popover", kLoadedScript, [run](auto answer) {
        run->asking = false;
        if (answer && *answer == "true") run->step = 2;
      });
      return true;
    }
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 1000,
        [](gpointer data) {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(finish),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    return false;
  });
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 10,
      [](gpointer data) {
        return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      step, [](gpointer data) { delete static_cast<std::function<bool()>*>(data); });
}

}  // namespace quillo::bench
