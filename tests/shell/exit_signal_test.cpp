// The program itself, started as a user would start it: how it ends on SIGTERM
// and SIGINT, the modes of the files it makes, what it says about a read-only
// database, and what it prints and stores when Jira echoes the credentials.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "cache/database.h"
#include "cache/pending_writes.h"
#include "cache/startup.h"
#include "child_process.h"
#include "fake_jira.h"
#include "jira/client.h"
#include "platform/app.h"
#include "test_support.h"

namespace quillo::shell {
namespace {

using platform::Json;
using quillo::testing::StartedChild;

// Runs at most one program at a time in a folder that outlives it, so a test can start, end and
// start again on the same database. A pid above zero means a child that still has to be ended and
// reaped; port_ and token_ belong to the latest start.
class RunningCore : public ::testing::Test {
 protected:
  // Must agree with the XDG_DATA_HOME that start() passes, since the tests open the program's
  // files through this path.
  std::filesystem::path data() const { return dir_.path() / "data" / "com.hourlens.app"; }

  // Starts `quillo --headless` and waits for its bridge line.
  void start(const std::map<std::string, std::optional<std::string>>& extra = {}, int err_fd = -1) {
    // HOME and XDG_DATA_HOME both lie in the temporary folder, which keeps the run away from the
    // real user's settings and data.
    std::map<std::string, std::optional<std::string>> env{{"SENTRY_DSN", std::string()},
                                                          {"HOME", dir_.path().string()},
                                                          {"XDG_DATA_HOME", (dir_.path() / "data").string()}};
    // Applied last, so a test's value replaces a default of the same name.
    for (const auto& [name, value] : extra) env[name] = value;
    child_ = quillo::testing::start_child(QUILLO_BIN, {"--headless"}, env, dir_.path().string(), err_fd);
    // A fatal assertion leaves only start() itself, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_GT(child_.pid, 0);
    // The token must have its full 32 digits to match, so a line that is only partly written is
    // passed over and read again on the next round.
    static const std::regex line(R"(bridge: http://127\.0\.0\.1:(\d+)/ token=([0-9a-f]{32}))");
    std::smatch match;
    // 600 rounds of 50 ms give the program about 30 seconds to serve.
    for (int i = 0; i < 600; ++i) {
      const std::string out = quillo::testing::slurp_file(child_.out_path);
      if (std::regex_search(out, match, line)) {
        port_ = std::stoi(match[1]);
        token_ = match[2];
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FAIL() << "no bridge line: " << quillo::testing::slurp_file(child_.err_path);
  }

  // Answers a null value when the request fails or the status is not 200, and a discarded value
  // when the body is no JSON. Nothing is thrown, so the caller's comparison fails with a readable
  // message.
  Json call(const std::string& cmd, Json args = Json::object()) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(20, 0);
    auto res = client.Post("/ipc/main", {{"Authorization", "Bearer " + token_}},
                           Json{{"cmd", cmd}, {"args", std::move(args)}}.dump(), "application/json");
    if (!res || res->status != 200) return Json();
    return Json::parse(res->body, nullptr, false);
  }

  // Sends the signal and waits up to 20 s for the end.
  quillo::testing::ChildResult end_with(int signal) {
    ::kill(child_.pid, signal);
    int status = 0;
    for (int i = 0; i < 400; ++i) {
      // WNOHANG answers 0 while the program runs and its pid once, when it is reaped. That one
      // call takes the exit status, so it has to be kept here.
      if (::waitpid(child_.pid, &status, WNOHANG) == child_.pid) {
        quillo::testing::ChildResult result;
        result.status = status;
        result.out = quillo::testing::slurp_file(child_.out_path);
        result.err = quillo::testing::slurp_file(child_.err_path);
        // After reaping, the system may give the number to another process; without this the
        // destructor would signal it.
        child_.pid = -1;
        return result;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(child_.pid, SIGKILL);
    // Only reached after the forced kill. The result is still returned, because ADD_FAILURE
    // records the failure without leaving the test.
    auto result = quillo::testing::finish_child(child_);
    child_.pid = -1;
    ADD_FAILURE() << "the program did not end after signal " << signal << ": " << result.err;
    return result;
  }

  // Covers tests that leave early on a failed assertion or simply finish with the program running.
  // The body runs before dir_ is destroyed, so the program is stopped first.
  ~RunningCore() override {
    if (child_.pid > 0) {
      ::kill(child_.pid, SIGKILL);
      (void)quillo::testing::finish_child(child_);
    }
  }

  quillo::testing::TempDir dir_;
  StartedChild child_;
  int port_ = 0;
  std::string token_;
};

// The timer is started once and has to survive both signals: each round ends the program, inspects
// what it left on disk, then starts it again for the next round.
TEST_F(RunningCore, sigterm_and_sigint_exit_cleanly_and_keep_the_running_timer) {
  const std::int64_t started = 1'700'000'000'000;
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(call("start_timer", {{"issueKey", "A-1"}, {"issueId", "10001"}, {"startedAtMs", started}}),
            (Json{{"ok", nullptr}}));

  struct Case {
    const char* name;
    int signal;
  };
  for (const Case& c : {Case{"sigterm", SIGTERM}, Case{"sigint", SIGINT}}) {
    auto ended = end_with(c.signal);
    ASSERT_TRUE(ended.exited()) << c.name << ": " << ended.err;
    // This is the number a shell reports for a death by that signal, 128 + 15 = 143 for SIGTERM
    // and 128 + 2 = 130 for SIGINT, but here the program has to return it through a normal exit.
    EXPECT_EQ(ended.exit_code(), 128 + c.signal) << c.name << ": " << ended.err;
    EXPECT_FALSE(std::filesystem::exists(data() / "quillo.sock")) << c.name;
    // Opened without O_CREAT, so the lock file itself must still exist, unlike the socket.
    const int lock = ::open((data() / "quillo.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0) << c.name;
    // LOCK_NB makes a lock that is still held fail at once instead of blocking. The close that
    // follows drops the test's own lock, which would otherwise stand in the way of the restart
    // below.
    EXPECT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0) << c.name << ": the lock was released";
    ::close(lock);
    {
      // The inner scope ends the test's use of the database before the program starts on the same
      // file again.
      auto db = cache::open_database(data() / "hourlens.db");
      ASSERT_TRUE(db) << c.name;
      auto values = cache::load_startup_values(**db);
      ASSERT_TRUE(values.timer) << c.name << ": the timer row stays";
      EXPECT_EQ(values.timer->started_at_ms, started) << c.name;
      auto counts = cache::pending_write_counts(**db);
      ASSERT_TRUE(counts);
      EXPECT_EQ(counts->pending, 0) << c.name << ": no worklog was made of the timer";
    }
    // The new process knows the timer only from the stored row, so the unchanged start time shows
    // that it resumed rather than began anew.
    ASSERT_NO_FATAL_FAILURE(start());
    const Json state = call("get_timer_state");
    EXPECT_EQ(state["ok"]["isRunning"], true) << c.name << ": " << state.dump();
    EXPECT_EQ(state["ok"]["startedAt"], started) << c.name;
  }
}

// A reader that went away ended the program with SIGPIPE: a standard error
// piped into a program that quit (`quillo --headless 2>&1 | head -1`) and a
// script that asks the running program to show itself and does not wait for
// the answer.
TEST_F(RunningCore, readers_that_go_away_do_not_end_the_program) {
  int pipe_fds[2];
  // With the read end closed before the start, every write to the other end fails with EPIPE and
  // raises SIGPIPE unless the program prevents it. The bridge line comes by standard output and is
  // still readable.
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::close(pipe_fds[0]);
  ASSERT_NO_FATAL_FAILURE(start({}, pipe_fds[1]));
  ::close(pipe_fds[1]);
  // Whether the program answers before or after the close is a race, and only a late answer meets
  // a closed peer, hence many rounds.
  for (int i = 0; i < 20; ++i) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (data() / "quillo.sock").string();
    // The extra byte copies the terminating null.
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << i;
    ASSERT_EQ(::write(fd, "show\n", 5), 5);
    ::close(fd);
  }
  // Every log line of those requests went to the closed pipe.
  EXPECT_EQ(call("get_timer_state")["ok"]["isRunning"], false) << "the program still answers";
  int status = 0;
  // Zero means the child is still running; the signal in the message has a meaning only if it was
  // ended by one.
  EXPECT_EQ(::waitpid(child_.pid, &status, WNOHANG), 0) << "ended with signal " << WTERMSIG(status);
}

// Keeps the permission bits and drops the file type. If stat fails the zeroed struct gives 0,
// which matches none of the expected modes.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

TEST_F(RunningCore, data_folder_and_database_are_private_under_umask_022_and_000) {
  for (mode_t mask : {mode_t{022}, mode_t{0}}) {
    // A child inherits the umask, so it is changed just around the start. Under 022 a folder asked
    // for with 0777 would come out as 0755, so 0700 has to be the program's own doing.
    const mode_t old = ::umask(mask);
    ASSERT_NO_FATAL_FAILURE(start());
    ::umask(old);
    EXPECT_EQ(mode_of(data()), 0700u) << "umask " << mask;
    EXPECT_EQ(mode_of(data() / "hourlens.db"), 0600u) << "umask " << mask;
    EXPECT_EQ(end_with(SIGTERM).exit_code(), 128 + SIGTERM);
    // What an earlier version left looser is tightened at the next start.
    ASSERT_EQ(::chmod(data().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((data() / "hourlens.db").c_str(), 0644), 0);
  }
  // The modes loosened at the end of the last round have no further round to check them, so one
  // more start does.
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(mode_of(data()), 0700u);
  EXPECT_EQ(mode_of(data() / "hourlens.db"), 0600u);
  EXPECT_EQ(end_with(SIGTERM).exit_code(), 128 + SIGTERM);
}

TEST_F(RunningCore, read_only_database_is_announced_at_start_up) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
  // The first run only creates the database, which must exist before it can be made read-only.
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(end_with(SIGTERM).exit_code(), 128 + SIGTERM);
  // 0400 grants nothing beyond 0600, so the start is expected to leave it as it is and report it,
  // not to make the file writable.
  ASSERT_EQ(::chmod((data() / "hourlens.db").c_str(), 0400), 0);
  ASSERT_NO_FATAL_FAILURE(start());
  const auto ended = end_with(SIGTERM);
  ::chmod((data() / "hourlens.db").c_str(), 0600);
  EXPECT_NE(ended.err.find("quillo: the database cannot be written, nothing will be saved: "),
            std::string::npos)
      << ended.err;
}

// Every text of a folder's files, read as bytes.
std::string everything_under(const std::filesystem::path& root, const std::filesystem::path& except) {
  // The exception is compared as a path, not resolved, so it must be built from the same root as
  // the walk.
  std::string all;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path() == except) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    all += text.str();
  }
  return all;
}

// A Jira that echoes the request, Authorization header and decoded credential
// included, in its 400, 401 and 500 answers, with the most verbose log filter.
TEST_F(RunningCore, jira_echoing_the_credentials_leaves_them_in_no_output_and_no_file) {
  const std::string email = "me@example.com";
  const std::string token = "tok-9f8e7d6c5b4a";
  // Basic authentication sends base64 of "email:token", so the secret has two forms, and a search
  // for the plain token alone would miss the encoded one.
  const std::string basic = jira::base64_encode(email + ":" + token);
  const std::string echo = R"({"errorMessages":["no"],"echo":{"Authorization":"Basic )" + basic +
                           R"(","user":")" + email + ":" + token + R"("}})";
  fakes::FakeJira jira;
  jira.seed_issue(fakes::make_issue("10001", "AB-1", "First"));
  // Each route fails with its own status, which lets the checks below tell a failed search (400)
  // from a failed worklog (500).
  jira.set_route_fault(fakes::Route::Myself, fakes::Fault::with_status(401, echo));
  jira.set_route_fault(fakes::Route::Search, fakes::Fault::with_status(400, echo));
  jira.set_route_fault(fakes::Route::AddWorklog, fakes::Fault::with_status(500, echo));
  jira.start();
  const auto config = dir_.path() / ".config" / "hourlens" / "config.toml";
  std::filesystem::create_directories(config.parent_path());
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // program starts.
  std::ofstream(config) << "jira_base_url = \"" << jira.base_url() << "\"\nemail = \"" << email
                        << "\"\napi_token = \"" << token << "\"\n";

  ASSERT_NO_FATAL_FAILURE(start({{"QUILLO_LOG", std::string("debug")}}));
  const Json created = call(
      "create_worklog",
      {{"issueId", "10001"}, {"startedAtMs", 1'700'000'000'000}, {"durationSec", 600}, {"comment", nullptr}});
  // Succeeds although Jira refuses worklogs: the write is queued and sent later, so its failure
  // shows up only in the stored row.
  EXPECT_EQ(created, (Json{{"ok", nullptr}}));
  const Json range = call("get_worklog_range", {{"startDate", "2024-03-01"},
                                                {"endDate", "2024-03-31"},
                                                {"startMs", 1709251200000},
                                                {"endMs", 1711929599999},
                                                {"forceFresh", true}});
  EXPECT_TRUE(range.contains("err")) << range.dump();
  // Waits up to 10 seconds for the background send.
  for (int i = 0; i < 200 && jira.request_count(fakes::Route::AddWorklog) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GE(jira.request_count(fakes::Route::AddWorklog), 1u);
  // The count only shows that Jira was asked; the program still needs a moment to read the answer
  // and store the error.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto ended = end_with(SIGTERM);

  const std::string everything = ended.out + ended.err + range.dump() + everything_under(dir_.path(), config);
  // Proves that the failure really was logged; otherwise an empty log would pass the two searches
  // below.
  EXPECT_NE(ended.err.find("API error (400)"), std::string::npos) << ended.err;
  EXPECT_EQ(everything.find(token), std::string::npos);
  EXPECT_EQ(everything.find(basic), std::string::npos);
  auto db = cache::open_database(data() / "hourlens.db");
  ASSERT_TRUE(db);
  auto writes = cache::list_pending_writes(**db);
  ASSERT_TRUE(writes);
  // The refused worklog stays queued with its error text, so that text was among the database
  // bytes searched above.
  ASSERT_EQ(writes->size(), 1u);
  EXPECT_NE(writes->front().last_error.value_or("").find("API error (500)"), std::string::npos);
}

}  // namespace
}  // namespace quillo::shell
