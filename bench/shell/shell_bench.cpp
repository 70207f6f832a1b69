/*
 * Times the start of the headless program until it prints its bridge line, a call to that bridge
 * over HTTP, and the command dispatcher inside this process. The first three benchmarks start a
 * real child through Core::start(), which learns the port and token from the child's standard
 * output; the two HTTP ones send that token with each call. Core has no destructor, so a benchmark
 * must call stop() once it has one, or the child and its folder stay behind. The last benchmark
 * needs no child and builds an app on a backend that does nothing.
 */
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "cache/database.h"
#include "platform/runtime.h"
#include "shell/dispatcher.h"
#include "shell/startup.h"
#include "test_support.h"

extern char** environ;

namespace {

// A running `quillo --headless` in a fresh home folder.
struct Core {
  pid_t pid = -1;
  int port = 0;
  std::string token;
  std::filesystem::path home;
  double startup_ms = 0;

  static std::optional<Core> start() {
    Core core;
    char pattern[] = "/tmp/quillo-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return std::nullopt;
    core.home = pattern;
    std::vector<std::string> env_text;
    // Inherited entries are dropped rather than overridden: a name listed twice would leave it
    // open which value the child sees.
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      if (entry.starts_with("HOME=") || entry.starts_with("XDG_") || entry.starts_with("SENTRY_DSN="))
        continue;
      env_text.push_back(entry);
    }
    env_text.push_back("HOME=" + core.home.string());
    env_text.push_back("XDG_DATA_HOME=" + (core.home / "data").string());
    env_text.push_back("XDG_CONFIG_HOME=" + (core.home / "config").string());
    env_text.push_back("SENTRY_DSN=");
    std::vector<char*> envp;
    // The pointers are taken once env_text is complete, as a later push_back could move the
    // strings. The list must end in a null pointer.
    for (auto& t : env_text) envp.push_back(t.data());
    envp.push_back(nullptr);
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::string bin = QUILLO_BIN;
    std::string flag = "--headless";
    char* argv[] = {bin.data(), flag.data(), nullptr};
    auto t0 = std::chrono::steady_clock::now();
    int rc = posix_spawn(&core.pid, bin.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (rc != 0) return std::nullopt;
    std::string out;
    char buffer[256];
    static const std::regex line(R"(bridge: http://127\.0\.0\.1:(\d+)/ token=([0-9a-f]{32})\n)");
    std::smatch match;
    // A read may bring only part of the line, so out collects the pieces and is searched again.
    // match points into out, which must stay unchanged until the port and token are copied.
    while (!std::regex_search(out, match, line)) {
      // Gives 0 when the child ends before printing its line: this side closed its copy of the
      // write end above, so no writer is left.
      ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
      if (n <= 0) {
        ::close(pipe_fds[0]);
        return std::nullopt;
      }
      out.append(buffer, static_cast<std::size_t>(n));
    }
    core.startup_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ::close(pipe_fds[0]);
    core.port = std::stoi(match[1]);
    core.token = match[2];
    return core;
  }

  // VmRSS in KiB.
  double resident_kib() const {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
      if (key == "VmRSS:") {
        double kib = 0;
        status >> kib;
        return kib;
      }
      // Skips the rest of the line, so that key next reads the first word of the following one.
      status.ignore(4096, '\n');
    }
    return 0;
  }

  // The child is killed and reaped before its folder is removed, so it can no longer write there.
  // pid goes back to -1, so a second call signals nothing.
  void stop() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      pid = -1;
    }
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
};

void BM_StartupToBridgeLine(benchmark::State& state) {
  double rss_total = 0;
  for (auto _ : state) {
    auto core = Core::start();
    if (!core) {
      state.SkipWithError("core did not start");
      return;
    }
    // Manual time is in seconds: 250 ms is passed as 0.25. Reading the memory and stopping the
    // child are not counted.
    state.SetIterationTime(core->startup_ms / 1000.0);
    rss_total += core->resident_kib();
    core->stop();
  }
  state.counters["rss_after_startup_KiB"] =
      benchmark::Counter(rss_total / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_StartupToBridgeLine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_BridgeRoundTripGetTimerState(benchmark::State& state) {
  auto core = Core::start();
  if (!core) {
    state.SkipWithError("core did not start");
    return;
  }
  httplib::Client client("127.0.0.1", core->port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  httplib::Headers headers{{"Authorization", "Bearer " + core->token}};
  const std::string body = R"({"cmd":"get_timer_state","args":{}})";
  for (auto _ : state) {
    auto response = client.Post("/ipc/main", headers, body, "application/json");
    if (!response || response->status != 200) {
      state.SkipWithError("call failed");
      // A break, not a return: the code after the loop still has to stop the child.
      break;
    }
    benchmark::DoNotOptimize(response->body);
  }
  state.counters["rss_KiB"] = benchmark::Counter(core->resident_kib());
  core->stop();
}
BENCHMARK(BM_BridgeRoundTripGetTimerState)->Unit(benchmark::kMicrosecond);

// The same call on a new connection each time (no keep-alive).
void BM_BridgeRoundTripFreshConnection(benchmark::State& state) {
  auto core = Core::start();
  if (!core) {
    state.SkipWithError("core did not start");
    return;
  }
  httplib::Headers headers{{"Authorization", "Bearer " + core->token}};
  const std::string body = R"({"cmd":"get_timer_state","args":{}})";
  for (auto _ : state) {
    // Built inside the loop, so connecting and closing are part of the measured time.
    httplib::Client client("127.0.0.1", core->port);
    auto response = client.Post("/ipc/main", headers, body, "application/json");
    if (!response || response->status != 200) {
      state.SkipWithError("call failed");
      break;
    }
    benchmark::DoNotOptimize(response->body);
  }
  core->stop();
}
BENCHMARK(BM_BridgeRoundTripFreshConnection)->Unit(benchmark::kMicrosecond);

// The dispatcher alone: argument reading and the answer of a synchronous command.
void BM_DispatchSynchronousCommand(benchmark::State& state) {
  // The process id keeps runs at the same time in separate folders.
  auto dir = std::filesystem::temp_directory_path() / ("quillo-bench-db-" + std::to_string(::getpid()));
  auto db = quillo::cache::open_database(dir / "hourlens.db");
  if (!db) {
    state.SkipWithError("no database");
    return;
  }
  auto runner = std::make_shared<quillo::platform::ThreadPoolRunner>(1);
  struct NullBackend final : quillo::platform::Backend {
    std::expected<void, std::string> emit(std::string_view, const quillo::platform::OrderedJson&) override {
      return {};
    }
    std::expected<void, std::string> emit_to(std::string_view, std::string_view,
                                             const quillo::platform::OrderedJson&) override {
      return {};
    }
    // Reports success without running the function, so work posted to the main thread is dropped.
    std::expected<void, std::string> post_to_main(std::function<void()>) override { return {}; }
  };
  quillo::platform::App app(
      quillo::platform::App::Parts{std::make_shared<NullBackend>(), runner, nullptr, nullptr, nullptr});
  auto states = quillo::shell::create_managed_states(std::move(*db));
  quillo::shell::register_states(app, states);
  const auto args = quillo::platform::Json{{"comment", "bench"}};
  for (auto _ : state) {
    // Making a new Reply is part of the measured time; its callback keeps the answer from being
    // optimised away.
    quillo::desktop::Reply reply([](quillo::desktop::Answer a) { benchmark::DoNotOptimize(a); });
    quillo::shell::invoke_handler(quillo::desktop::Invocation{app, "main", "update_timer_comment", args, {}},
                                  reply);
  }
  // The worker ends before the database folder is removed.
  runner->join();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_DispatchSynchronousCommand)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
