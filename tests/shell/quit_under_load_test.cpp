// Quitting the real program while commands and range loads still wait on a
// slow Jira: the exit must not tear down what the runtime's workers still use
// (in the sanitized build any such use is reported and fails the run).

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "fake_jira.h"
#include "test_support.h"

namespace quillo::shell {
namespace {

using nlohmann::json;

struct Bridge {
  int port = 0;
  std::string token;
};

// The "bridge: URL token=T" line the program prints once it serves, or none.
std::optional<Bridge> wait_for_bridge(const testing::StartedChild& child, std::chrono::seconds limit) {
  static const std::regex line(R"(bridge: http://127\.0\.0\.1:(\d+)/ token=([0-9a-f]+)\n)");
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::smatch found;
    const std::string out = child.out();
    if (std::regex_search(out, found, line)) return Bridge{std::stoi(found[1]), found[2]};
    if (waitpid(child.pid, nullptr, WNOHANG) == child.pid) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// Waits for the program's end; kills it and answers none when it outlives the limit.
std::optional<int> wait_for_exit(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return std::nullopt;
}

void post(const Bridge& bridge, const std::string& command, const json& args, int read_timeout_s) {
  httplib::Client client("127.0.0.1", bridge.port);
  client.set_read_timeout(read_timeout_s, 0);
  (void)client.Post("/ipc/main", {{"Authorization", "Bearer " + bridge.token}},
                    json{{"cmd", command}, {"args", args}}.dump(), "application/json");
}

TEST(QuitUnderLoad, quitting_while_range_loads_wait_on_a_slow_jira_ends_cleanly) {
  testing::TempDir dir;
  const auto home = dir.path() / "home";
  std::filesystem::create_directories(home / ".config" / "hourlens");

  fakes::FakeJira jira;
  std::vector<std::string> keys;
  for (int i = 1; i <= 24; ++i) {
    const std::string key = "LOAD-" + std::to_string(i);
    jira.seed_issue(fakes::make_issue(std::to_string(10000 + i), key, "Issue " + std::to_string(i)));
    fakes::FakeWorklog worklog;
    worklog.issue_id = std::to_string(10000 + i);
    worklog.started = "2024-03-0" + std::to_string(1 + i % 7) + "T09:00:00.000+0000";
    worklog.time_spent_seconds = 1800;
    jira.seed_worklog(worklog);
    keys.push_back(key);
  }
  jira.set_search_result(keys);
  jira.set_latency(std::chrono::milliseconds(400));
  jira.start();
  std::ofstream(home / ".config" / "hourlens" / "config.toml")
      << "jira_base_url = \"" << jira.base_url()
      << "\"\nemail = \"me@example.com\"\napi_token = \"token-123\"\n";

  auto child = testing::start_child(QUILLO_BIN, {"--headless"},
                                    {{"SENTRY_DSN", std::string()},
                                     {"HOME", home.string()},
                                     {"XDG_DATA_HOME", (dir.path() / "data").string()},
                                     {"XDG_CONFIG_HOME", std::nullopt}},
                                    dir.path().string());
  ASSERT_GT(child.pid, 0);
  auto bridge = wait_for_bridge(child, std::chrono::seconds(60));
  if (!bridge) {
    wait_for_exit(child.pid, std::chrono::seconds(1));
    FAIL() << "the program did not serve: " << child.err();
  }

  // Range requests of four weeks at once: each searches, then loads its issues' worklogs.
  std::vector<std::thread> callers;
  for (int week = 0; week < 4; ++week) {
    callers.emplace_back([&bridge, week] {
      const std::string day = std::to_string(10 + week);
      post(*bridge, "get_worklog_range",
           {{"startDate", "2024-03-" + day},
            {"endDate", "2024-03-" + day},
            {"startMs", 0},
            {"endMs", 4'102'444'800'000},
            {"forceFresh", week % 2 == 0}},
           5);
    });
  }
  // Quit once loads are fetching worklogs, with more of them still to come.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (jira.request_count(fakes::Route::ListWorklogs) < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(jira.request_count(fakes::Route::ListWorklogs), 2u);
  post(*bridge, "quit_app", json::object(), 5);

  auto status = wait_for_exit(child.pid, std::chrono::seconds(60));
  for (auto& caller : callers) caller.join();
  ASSERT_TRUE(status) << "the program did not end after quit_app\n" << child.err();
  EXPECT_TRUE(WIFEXITED(*status)) << "ended by a signal\n" << child.err();
  EXPECT_EQ(WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, 0) << child.err();
  const std::string err = child.err();
  for (const char* report : {"AddressSanitizer", "LeakSanitizer", "ThreadSanitizer", "runtime error:"})
    EXPECT_EQ(err.find(report), std::string::npos) << err;
}

}  // namespace
}  // namespace quillo::shell
