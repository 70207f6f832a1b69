// A working day compressed: the whole desktop program on a (virtual) display with
// the fake Jira (in a process of its own), signed in, the main window on the Time Log and the tray popover
// shown from the tray menu (polling), and a timer started and stopped CYCLES times
// over MINUTES through the pages' own controls: the popover's "Recent" row starts
// it, the main window's timer bar stops it. A sampler reads the PSS, open file
// descriptors and threads of the program and of each of its WebKit processes
// every few seconds. At the end every stopped timer must be exactly one worklog
// in the fake Jira (each cycle's timer carries a note of its own).
//
// Run by bench/soak/run, which builds it and starts it under Xvfb and a session bus:
//   quillo_soak_probe [--minutes N] [--cycles M] [--sample-seconds S] [--samples FILE]
//                     [--artefacts FOLDER]   (snapshots of both pages at the start and the end)
//                     [--max-pss-mib N]      (ends the cycles early past N MiB; default 4096)
//                     [--main-view LABEL]    (the main window shows this view instead of the Time Log)
//                     [--time-log-yesterday 1]  (the Time Log shows the day before, whose rows stay as they
//                     are)
//                     [--stop-after-minutes N]  (ends the cycles early after N minutes: on a
//                                               loaded machine a cycle can take longer than its share)
// Prints one JSON line with the figures on standard output; progress on standard error.
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "gtk_start_probe.h"
#include "jira_apart.h"
#include "notifier_watcher.h"
#include "program_world.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using quillo::testing::Driver;
using quillo::testing::wait_until;

struct Options {
  double minutes = 30;
  int cycles = 300;
  double sample_seconds = 10;
  std::string samples_file;
  long max_pss_mib = 4096;
  double stop_after_minutes = 0;  // 0: no limit
  std::string main_view;          // empty: the Time Log
  bool time_log_yesterday = false;
  std::filesystem::path artefacts = quillo::testing::artefacts_folder() / "soak";
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--minutes")
      o.minutes = std::strtod(value, nullptr);
    else if (name == "--cycles")
      o.cycles = std::atoi(value);
    else if (name == "--sample-seconds")
      o.sample_seconds = std::strtod(value, nullptr);
    else if (name == "--samples")
      o.samples_file = value;
    else if (name == "--stop-after-minutes")
      o.stop_after_minutes = std::strtod(value, nullptr);
    else if (name == "--max-pss-mib")
      o.max_pss_mib = std::atol(value);
    else if (name == "--time-log-yesterday")
      o.time_log_yesterday = std::atoi(value) != 0;
    else if (name == "--main-view")
      o.main_view = value;
    else if (name == "--artefacts")
      o.artefacts = value;
  }
  if (o.cycles < 1) o.cycles = 1;
  return o;
}

constexpr std::string_view kIssues[][3] = {
    {"10001", "SOAK-1", "Plan the sprint"},
    {"10002", "SOAK-2", "Review the pull requests"},
    {"10003", "SOAK-3", "Answer the support queue"},
};
constexpr int kIssueCount = sizeof(kIssues) / sizeof(kIssues[0]);

using quillo::bench::JiraApart;

std::vector<quillo::bench::JiraIssue> soak_issues() {
  std::vector<quillo::bench::JiraIssue> out;
  for (const auto& issue : kIssues)
    out.push_back({std::string(issue[0]), std::string(issue[1]), std::string(issue[2])});
  return out;
}

// A returning user's session in the page's session store, then a reload: the page
// starts signed in. The account backend is not reachable from the program's page,
// as offline; the Time Log, the timer and Jira do not need it.
constexpr const char* kSignIn = R"JS(
const b = window.__QUILLO_BRIDGE__;
const now = Math.floor(Date.now() / 1000);
const part = (o) => btoa(JSON.stringify(o)).replace(/=+$/, "").replace(/\+/g, "-").replace(/\//g, "_");
const user = {
  id: "5e1f0a52-0000-4000-8000-000000000001", aud: "authenticated", role: "authenticated",
  email: "soak@example.test", app_metadata: { provider: "email" }, user_metadata: {},
  created_at: new Date().toISOString(),
};
const access = `${part({ alg: "HS256", typ: "JWT" })}.${part({ sub: user.id, email: user.email, exp: now + 86400, aud: "authenticated", role: "authenticated" })}.c29haw`;
const session = { access_token: access, refresh_token: "soak-refresh", token_type: "bearer", expires_in: 86400, expires_at: now + 86400, user };
const rid = await b.invoke("plugin:store|load", { path: "auth-session.bin", defaults: {}, autoSave: true });
await b.invoke("plugin:store|set", { rid, key: "quillo-auth", value: JSON.stringify(session) });
await b.invoke("plugin:store|save", { rid });
setTimeout(() => location.reload(), 0);
return true;
)JS";

// The issues in the core's cache with a worklog each, so that they are recent issues.
std::string make_recent_script() {
  std::string issues;
  std::string worklogs;
  for (const auto& issue : kIssues) {
    issues += "{ issueId: \"" + std::string(issue[0]) + "\", issueKey: \"" + std::string(issue[1]) +
              "\", summary: \"" + std::string(issue[2]) + "\", statusCategory: \"indeterminate\" },";
    worklogs += "await b.invoke(\"create_worklog\", { issueId: \"" + std::string(issue[0]) +
                "\", startedAtMs: Date.now() - 7200000, durationSec: 600, comment: null });\n";
  }
  return "const b = window.__QUILLO_BRIDGE__;\nawait b.invoke(\"upsert_issues_batch\", { issues: [" + issues +
         "] });\n" + worklogs +
         "return (await b.invoke(\"get_recent_issues\", { limit: 5 })).map((i) => i.issueKey);";
}

// The main window shows the Time Log with the timer bar.
constexpr const char* kTimeLogShown = R"JS(
for (let i = 0; i < 300; i++) {
  const timelog = document.querySelector('[aria-current="page"]');
  if (document.querySelector('[data-testid="start-stop"]') && timelog && timelog.getAttribute("aria-label") === "Time Log")
    return true;
  await new Promise((r) => setTimeout(r, 100));
}
const current = document.querySelector('[aria-current="page"]');
return { body: document.body.innerText.slice(0, 400), current: current ? current.getAttribute("aria-label") : null };
)JS";

// Presses the popover's "Recent" row of an issue, waiting for it to be listed.
// Page scripts wait by a deadline well inside the driver's 20 s for an answer.
std::string press_recent_script(std::string_view key) {
  return std::string(R"JS(
for (const end = Date.now() + 12000; Date.now() < end;) {
  const row = [...document.querySelectorAll('section[aria-label="Recent"] button')]
    .find((b) => b.textContent.startsWith(")JS") +
         std::string(key) + R"JS("));
  if (row) { row.click(); return true; }
  await new Promise((r) => setTimeout(r, 50));
}
return false;
)JS";
}

// Gives the running timer this cycle's note and moves its start two minutes back
// (a stop needs a minute at least).
std::string mark_running_script(const std::string& note) {
  return R"JS(
const b = window.__QUILLO_BRIDGE__;
await b.invoke("update_timer_comment", { comment: ")JS" +
         note + R"JS(" });
await b.invoke("update_timer_start", { startedAtMs: Date.now() - 120000 });
return true;
)JS";
}

// Opens another view of the main window from its side navigation.
std::string show_view_script(const std::string& label) {
  return "const label = " + json(label).dump() + R"JS(;
const button = document.querySelector(`nav [aria-label="${label}"]`) ?? document.querySelector(`[aria-label="${label}"]`);
if (!button) return false;
button.click();
for (let i = 0; i < 100; i++) {
  const current = document.querySelector('[aria-current="page"]');
  if (current && current.getAttribute("aria-label") === label) return true;
  await new Promise((r) => setTimeout(r, 50));
}
return false;
)JS";
}

constexpr const char* kTimerState = R"JS(
return await window.__QUILLO_BRIDGE__.invoke("get_timer_state");
)JS";

// Presses the main window's Stop once the timer bar shows this cycle's running
// timer (a press before that would be a Start).
constexpr const char* kStopFromTimerBar = R"JS(
const button = () => document.querySelector('[data-testid="start-stop"]');
const clock = () => document.querySelector('[data-testid="running-time"]');
for (const end = Date.now() + 5000; Date.now() < end;) {
  const stop = button();
  // The bar shows this cycle's running timer: its clock counts from the start moved two minutes back.
  if (stop && !stop.disabled && clock() && clock().textContent.startsWith("00:02")) {
    stop.click();
    return true;
  }
  await new Promise((r) => setTimeout(r, 50));
}
return {
  button: button() ? button().textContent : null, disabled: button() ? button().disabled : null,
  clock: clock() ? clock().textContent : null, visibility: document.visibilityState,
};
)JS";

// What a page holds that could grow with the cycles.
constexpr const char* kPageStats = R"JS(
return {
  elements: document.getElementsByTagName("*").length,
  animations: document.getAnimations().length,
  timings: performance.getEntries().length,
  styles: document.querySelectorAll("style").length,
  styleRules: [...document.styleSheets].reduce((n, s) => { try { return n + s.cssRules.length; } catch { return n; } }, 0),
};
)JS";

constexpr const char* kPendingWrites = R"JS(
return await window.__QUILLO_BRIDGE__.invoke("get_pending_writes_summary");
)JS";

// One reading of a process.
struct ProcessReading {
  int pid = 0;
  std::string name;
  long pss_kb = 0;
  int fds = 0;
  int threads = 0;
  long rss_kb = 0;  // beside PSS: what the process holds, shared pages counted whole
};

int entries(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  int n = 0;
  while (dirent* e = ::readdir(dir))
    if (e->d_name[0] != '.') ++n;
  ::closedir(dir);
  return n;
}

std::string process_name(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// The fake Jira's process: below this one, but not the program's, so read apart.
int fake_jira_pid = 0;

// This process and every process below it but the fake Jira's.
std::vector<ProcessReading> read_tree() {
  std::vector<ProcessReading> out;
  std::vector<int> pending{::getpid()};
  while (!pending.empty()) {
    const int pid = pending.back();
    pending.pop_back();
    if (pid == fake_jira_pid) continue;
    const std::string base = "/proc/" + std::to_string(pid);
    out.push_back({pid, process_name(pid), quillo::bench::rollup_kb(pid, "Pss"), entries(base + "/fd"),
                   entries(base + "/task"), quillo::bench::rollup_kb(pid, "Rss")});
    for (int child : quillo::bench::children_of(pid)) pending.push_back(child);
  }
  return out;
}

long read_tree_pss_kb() {
  long kb = 0;
  for (const auto& p : read_tree()) kb += p.pss_kb;
  return kb;
}

// A reading of the whole tree, summed by process name (the program is "quillo_soak_pro").
json sample(double seconds, int cycles_done) {
  json by_name = json::object();
  json pids = json::array();
  long pss = 0;
  long rss = 0;
  int fds = 0;
  int threads = 0;
  for (const auto& p : read_tree()) {
    auto& slot = by_name[p.name];
    if (slot.is_null()) slot = {{"pssKb", 0}, {"rssKb", 0}, {"fds", 0}, {"threads", 0}, {"processes", 0}};
    slot["pssKb"] = slot["pssKb"].get<long>() + p.pss_kb;
    slot["rssKb"] = slot["rssKb"].get<long>() + p.rss_kb;
    slot["fds"] = slot["fds"].get<int>() + p.fds;
    slot["threads"] = slot["threads"].get<int>() + p.threads;
    slot["processes"] = slot["processes"].get<int>() + 1;
    pids.push_back(p.pid);
    pss += p.pss_kb;
    rss += p.rss_kb;
    fds += p.fds;
    threads += p.threads;
  }
  json out = {{"seconds", seconds}, {"cycles", cycles_done}, {"pssKb", pss}, {"rssKb", rss},
              {"fds", fds},         {"threads", threads},    {"pids", pids}, {"byProcess", by_name}};
  if (fake_jira_pid > 0) out["fakeJiraPssKb"] = quillo::bench::rollup_kb(fake_jira_pid, "Pss");
  return out;
}

// Samples every `period` on a thread of its own until stopped; keeps every reading.
class Sampler {
 public:
  Sampler(std::chrono::duration<double> period, const std::atomic<int>& cycles, std::string file)
      : period_(period), cycles_(cycles), file_(std::move(file)), begun_(std::chrono::steady_clock::now()) {
    thread_ = std::thread([this] { loop(); });
  }
  ~Sampler() { stop(); }
  Sampler(const Sampler&) = delete;
  Sampler& operator=(const Sampler&) = delete;

  json take() {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun_).count();
    json s = sample(seconds, cycles_.load());
    std::lock_guard lock(mutex_);
    readings_.push_back(s);
    if (!file_.empty()) std::ofstream(file_, std::ios::app) << s.dump() << "\n";
    return s;
  }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  json readings() {
    std::lock_guard lock(mutex_);
    return readings_;
  }

 private:
  void loop() {
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, period_, [this] { return stopping_; })) return;
      }
      take();
    }
  }

  std::chrono::duration<double> period_;
  const std::atomic<int>& cycles_;
  std::string file_;
  std::chrono::steady_clock::time_point begun_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  json readings_ = json::array();
  std::thread thread_;
};

double ratio(const json& end, const json& base, const char* field) {
  const double b = base.value(field, 0.0);
  return b > 0 ? end.value(field, 0.0) / b : 0;
}

// Baseline against end, for the tree and for each process name.
json figures(const json& base, const json& end, const json& readings) {
  json out = {{"baseline", {{"seconds", base["seconds"]}, {"cycles", base["cycles"]}}},
              {"end", {{"seconds", end["seconds"]}, {"cycles", end["cycles"]}}}};
  json tree = json::object();
  for (const char* field : {"pssKb", "fds", "threads"}) {
    long most = 0;
    for (const auto& r : readings)
      if (r["cycles"].get<int>() >= base["cycles"].get<int>()) most = std::max(most, r[field].get<long>());
    tree[field] = {
        {"baseline", base[field]}, {"end", end[field]}, {"max", most}, {"ratio", ratio(end, base, field)}};
  }
  out["tree"] = tree;
  json by = json::object();
  for (const auto& [name, b] : base["byProcess"].items()) {
    if (!end["byProcess"].contains(name)) continue;
    const json& e = end["byProcess"][name];
    json row = json::object();
    for (const char* field : {"pssKb", "fds", "threads", "processes"})
      row[field] = {{"baseline", b[field]}, {"end", e[field]}, {"ratio", ratio(e, b, field)}};
    by[name] = row;
  }
  out["byProcess"] = by;
  out["samePids"] = base["pids"] == end["pids"];
  return out;
}

// Every cycle's note exactly once among the fake Jira's worklogs of the soak's issues.
json writes_check(JiraApart& jira, int cycles, int seeded) {
  std::map<std::string, int> seen;
  int total = 0;
  int short_ones = 0;
  const json all = jira.worklogs();
  for (const auto& [key, list] : all.items()) {
    for (const auto& w : list) {
      ++total;
      const std::string text = w["comment"].get<std::string>();
      const auto at = text.find("soak cycle ");
      if (at == std::string::npos) continue;
      const auto end = text.find_first_not_of("0123456789", at + 11);
      ++seen[text.substr(at, end - at)];
      if (w["seconds"].get<std::uint64_t>() < 120) ++short_ones;
    }
  }
  int lost = 0;
  int doubled = 0;
  for (int i = 1; i <= cycles; ++i) {
    const auto found = seen.find("soak cycle " + std::to_string(i));
    if (found == seen.end())
      ++lost;
    else if (found->second > 1)
      doubled += found->second - 1;
  }
  return {{"stoppedTimers", cycles},
          {"worklogs", total - seeded},
          {"lost", lost},
          {"doubled", doubled},
          {"shorterThanTheirTimer", short_ones}};
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  JiraApart jira(soak_issues());
  fake_jira_pid = jira.pid();
  quillo::testing::ProgramHome home(jira.base_url());
  auto watcher = quillo::testing::NotifierWatcher::start();
  if (!watcher) {
    std::fprintf(stderr, "no StatusNotifier host: %s (run under dbus-run-session)\n",
                 watcher.error().c_str());
    return 2;
  }
  if (!options.samples_file.empty()) std::ofstream(options.samples_file, std::ios::trunc);
  std::filesystem::create_directories(options.artefacts);
  std::string failure;
  json result;
  const int code = quillo::testing::run_program([&](Driver& d) {
    struct Ender {
      quillo::platform::App app;
      ~Ender() { (void)app.exit(0); }
    } ender{d.app()};
    const auto fail = [&](std::string what) { failure = std::move(what); };
    auto item = (*watcher)->wait_for_item(10s);
    if (!item || !d.page_painted("main")) return fail("the program did not come up");
    auto recent = d.eval("main", make_recent_script());
    if (!recent || recent->size() != kIssueCount) return fail("the issues did not become recent issues");
    if (!wait_until([&] { return jira.worklog_count() == kIssueCount; }, 20s))
      return fail("the seeding worklogs did not reach the fake Jira");
    auto signed_in = d.eval("main", kSignIn);
    if (!signed_in || *signed_in != true) return fail("the session could not be stored");
    std::this_thread::sleep_for(1s);
    if (!d.page_painted("main")) return fail("the main page did not come back after its reload");
    auto timelog = d.eval("main", kTimeLogShown);
    if (!timelog || *timelog != true) {
      (void)d.snapshot("main", options.artefacts / "soak-main-failed.png");
      return fail("the main window does not show the Time Log: " +
                  (timelog ? timelog->dump() : timelog.error()));
    }

    if (options.time_log_yesterday) {
      auto shown = d.eval("main", R"JS(
const day = new Date(Date.now() - 86400000);
const text = `${day.getFullYear()}-${String(day.getMonth() + 1).padStart(2, "0")}-${String(day.getDate()).padStart(2, "0")}`;
window.dispatchEvent(new CustomEvent("timelog:open-day", { detail: text }));
return true;
)JS");
      if (!shown || *shown != true) return fail("the Time Log did not open the day before");
    }
    if (!options.main_view.empty()) {
      auto shown = d.eval("main", show_view_script(options.main_view));
      if (!shown || *shown != true) return fail("the main window did not open " + options.main_view);
    }

    std::vector<quillo::testing::NotifierMenuRow> rows;
    wait_until(
        [&] {
          auto read = (*watcher)->menu(*item);
          if (read) rows = *read;
          return quillo::testing::row_id(rows, "Show timer") >= 0;
        },
        5s);
    if (!(*watcher)->click(*item, quillo::testing::row_id(rows, "Show timer")) ||
        !wait_until([&] { return d.visible("tray-popover"); }, 5s) || !d.page_painted("tray-popover"))
      return fail("the popover did not open from the tray");
    (void)d.snapshot("main", options.artefacts / "soak-main-start.png");
    (void)d.snapshot("tray-popover", options.artefacts / "soak-popover-start.png");

    std::atomic<int> done = 0;
    Sampler sampler(std::chrono::duration<double>(options.sample_seconds), done, options.samples_file);
    const json start_reading = sampler.take();
    const int warmup = std::max(1, std::min(options.cycles / 10, 30));
    json baseline;
    std::string stopped_early;
    const auto period = std::chrono::duration<double>(options.minutes * 60 / options.cycles);
    const auto begun = std::chrono::steady_clock::now();
    std::size_t requests_seen = 0;
    for (int cycle = 1; cycle <= options.cycles; ++cycle) {
      const auto key = kIssues[(cycle - 1) % kIssueCount][1];
      const std::string note = "soak cycle " + std::to_string(cycle);
      // The core's timer, read through the main page; waits out a slow answer on a busy machine.
      const auto timer_is = [&](bool running, std::chrono::seconds within = 60s) {
        return wait_until(
            [&] {
              auto s = d.eval("main", kTimerState);
              return s && s->value("isRunning", !running) == running &&
                     (!running || s->value("issueKey", std::string()) == key);
            },
            within);
      };
      // A press or a call lost with its page (a web process that ended and was loaded again)
      // is made once more.
      bool started = false;
      for (int press = 1; press <= 2 && !started; ++press) {
        auto pressed = d.eval("tray-popover", press_recent_script(key));
        if (pressed && *pressed != true) return fail(note + ": no recent row to press in the popover");
        started = timer_is(true, press == 1 ? 20s : 60s);
      }
      if (!started) return fail(note + ": the timer did not start");
      std::expected<json, std::string> marked;
      wait_until(
          [&] {
            marked = d.eval("main", mark_running_script(note));
            return marked.has_value();
          },
          60s);
      if (!marked) return fail(note + ": the note and the start could not be set: " + marked.error());
      // The bar follows the core's timer by its events and polls: on a loaded machine it can
      // take a while to show the moved start.
      bool stopped_it = false;
      for (int press = 1; press <= 2 && !stopped_it; ++press) {
        std::expected<json, std::string> stopped;
        wait_until(
            [&] {
              stopped = d.eval("main", kStopFromTimerBar);
              return !stopped || *stopped == true;
            },
            60s);
        if (stopped && *stopped != true) {
          (void)d.snapshot("main", options.artefacts / "soak-main-failed.png");
          return fail(note + ": the timer bar did not show the running timer: " + stopped->dump());
        }
        stopped_it = timer_is(false, press == 1 ? 20s : 60s);
        if (!stopped_it && press == 1)
          std::fprintf(stderr, "soak: %s: the timer still runs; pressing Stop again\n", note.c_str());
      }
      if (!stopped_it) {
        (void)d.snapshot("main", options.artefacts / "soak-main-failed.png");
        return fail(note + ": the timer bar's Stop did not stop it");
      }
      done = cycle;
      // The fake records every request it answers; the probe reads only its worklogs, so the
      // record is dropped each cycle.
      requests_seen += jira.take_request_count();
      const double minutes_spent =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count() / 60;
      if (options.stop_after_minutes > 0 && minutes_spent > options.stop_after_minutes &&
          cycle < options.cycles) {
        stopped_early = "the cycles were stopped after " + std::to_string(cycle) + " of them, " +
                        std::to_string(static_cast<int>(minutes_spent)) + " minutes in";
        break;
      }
      // The machine is shared: a tree past the cap ends the run early (a leak is found by then).
      if (read_tree_pss_kb() > options.max_pss_mib * 1024) {
        stopped_early = "the tree's PSS passed " + std::to_string(options.max_pss_mib) + " MiB after cycle " +
                        std::to_string(cycle);
        break;
      }
      if (cycle == warmup) baseline = sampler.take();
      if (cycle % 10 == 0) {
        auto main_page = d.eval("main", kPageStats);
        auto popover_page = d.eval("tray-popover", kPageStats);
        std::fprintf(
            stderr,
            "soak: %d of %d cycles, %zu worklogs and %zu requests in Jira; main page %s, popover %s\n", cycle,
            options.cycles, jira.worklog_count(), requests_seen,
            main_page ? main_page->dump().c_str() : main_page.error().c_str(),
            popover_page ? popover_page->dump().c_str() : popover_page.error().c_str());
      }
      std::this_thread::sleep_until(begun + period * cycle);
    }
    const int cycles_done = done.load();
    const auto expected = static_cast<std::size_t>(kIssueCount + cycles_done);
    wait_until([&] { return jira.worklog_count() >= expected; }, 60s);
    // Time for a doubled write to show.
    std::this_thread::sleep_for(5s);
    const json end = sampler.take();
    if (baseline.is_null()) baseline = end;
    sampler.stop();
    (void)d.snapshot("main", options.artefacts / "soak-main-end.png");
    (void)d.snapshot("tray-popover", options.artefacts / "soak-popover-end.png");
    auto pending = d.eval("main", kPendingWrites);
    result = {{"minutes", options.minutes},
              {"cycles", options.cycles},
              {"warmupCycles", warmup},
              {"popoverVisibleAtEnd", d.visible("tray-popover")},
              {"start", start_reading},
              {"figures", figures(baseline, end, sampler.readings())},
              {"cyclesDone", cycles_done},
              {"stoppedEarly", stopped_early},
              {"writes", writes_check(jira, cycles_done, kIssueCount)},
              {"pendingWrites", pending ? *pending : json(pending.error())}};
  });
  if (!failure.empty()) {
    std::fprintf(stderr, "soak: %s\n", failure.c_str());
    return 1;
  }
  std::printf("%s\n", result.dump().c_str());
  return code;
}
