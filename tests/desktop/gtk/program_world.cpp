/*
 * Puts the whole program in a prepared environment and drives it from a test. ProgramHome writes
 * config files and sets environment variables, so it must exist before run_program starts the
 * program in this same process. run_program keeps the calling thread for the program's event loop
 * and runs the scenario on a second thread. There, Driver posts page scripts and snapshots to the
 * loop and blocks on futures for the answers. FakeBackendProgram runs a separate Node process,
 * whose page script can be handed to run_program.
 */
#include "program_world.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include "pictures.h"
#include "shell/startup.h"

namespace quillo::testing {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using desktop::gtk::GtkDesktop;

// A busy two-core machine answers slowly. A page's script waits for its conditions with budgets
// and messages of its own (one of the journey's steps for up to a minute), so the driver's bounds
// only catch a page that never answers or never paints.
constexpr auto kPageAnswerBudget = 180s;
constexpr auto kPaintBudget = 120s;

int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  int port = 0;
  // The address is zero-initialised, so its port is 0, which asks the kernel to pick an unused
  // one; getsockname then reads the choice back in network byte order. If either call fails the
  // result stays 0.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

ProgramHome::ProgramHome(const fakes::FakeJira& jira, bool connected)
    : ProgramHome(jira.base_url(), connected) {}

ProgramHome::ProgramHome(const std::string& jira_base_url, bool connected) {
  const fs::path config = home / ".config";
  const fs::path data = home / ".local" / "share";
  const fs::path runtime = dir.path() / "runtime";
  // The streams below create files but not folders, so the folders have to come first. The runtime
  // folder is then closed to other users, as the XDG base directory rules require.
  for (const auto& folder : {config / "hourlens", data / "applications", runtime})
    fs::create_directories(folder);
  ::chmod(runtime.c_str(), 0700);
  // Without a connection no config file is written at all, although its folder exists.
  if (connected)
    std::ofstream(config / "hourlens" / "config.toml")
        << "jira_base_url = \"" << jira_base_url
        << "\"\nemail = \"me@example.com\"\napi_token = \"token-1\"\n";
  // The script appends its first argument as one line to the `opened` file, which opened_urls()
  // reads back line by line.
  const fs::path recorder = dir.path() / "record-url";
  std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
  fs::permissions(recorder, fs::perms::owner_all);
  // The desktop entry offers the recorder as a handler for both web schemes, with %u passing it a
  // single URL; mimeapps.list below makes that entry the default for them.
  std::ofstream(data / "applications" / "quillo-test-opener.desktop")
      << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << recorder.string()
      << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
  std::ofstream(config / "mimeapps.list") << "[Default Applications]\n"
                                             "x-scheme-handler/https=quillo-test-opener.desktop\n"
                                             "x-scheme-handler/http=quillo-test-opener.desktop\n";
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::setenv("SENTRY_DSN", "", 1);
  ::setenv("QUILLO_API_PORT", std::to_string(free_port()).c_str(), 1);
  ::setenv("QUILLO_EXTENSION_IDS", kTestExtensionId, 1);
}

// Reads the port from the variable ProgramHome set, so a ProgramHome has to be made first. The
// Origin header carries the same extension id that ProgramHome put in the environment.
int post_to_local_api(const std::string& path, const std::string& json_body) {
  const char* port = std::getenv("QUILLO_API_PORT");
  if (!port) return 0;
  httplib::Client client("127.0.0.1", std::atoi(port));
  client.set_connection_timeout(5s);
  client.set_read_timeout(15s);
  auto answer =
      client.Post(path, httplib::Headers{{"Origin", std::string("chrome-extension://") + kTestExtensionId}},
                  json_body, "application/json");
  return answer ? answer->status : 0;
}

// Before the recorder has run there is no file; the stream then fails to open and the list is
// empty, so this can be polled.
std::vector<std::string> ProgramHome::opened_urls() const {
  std::vector<std::string> lines;
  std::ifstream in(opened);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::expected<std::unique_ptr<FakeBackendProgram>, std::string> FakeBackendProgram::start() {
  int input[2];
  int output[2];
  // Close-on-exec keeps the child from inheriting the pipe ends as they are; it gets just the
  // copies made on descriptors 0 and 1. Otherwise it would hold the write end of its own input and
  // could never see that input end.
  if (::pipe2(input, O_CLOEXEC) != 0) return std::unexpected(std::string("no pipe"));
  if (::pipe2(output, O_CLOEXEC) != 0) {
    ::close(input[0]);
    ::close(input[1]);
    return std::unexpected(std::string("no pipe"));
  }
  const std::string node = "node";
  const std::string script = QUILLO_TEST_FAKE_BACKEND;
  char folder_template[] = "/tmp/quillo-test-backend-XXXXXX";
  if (::mkdtemp(folder_template) == nullptr) {
    for (int fd : {input[0], input[1], output[0], output[1]}) ::close(fd);
    return std::unexpected(std::string("no folder for the backend's records"));
  }
  const std::string folder = folder_template;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  std::vector<std::string> args{
      node,           script,   "--port",           "0", "--data", folder + "/records", "--test-hooks",
      "--fixed-code", "123456", "--exit-with-input"};
  // The pointers lead into the strings of `args`, which must neither change nor go away before the
  // spawn call returns.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, node.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  // posix_spawnp returns the error number itself instead of setting errno, hence strerror on the
  // result.
  if (spawned != 0) {
    ::close(input[1]);
    ::close(output[0]);
    fs::remove_all(folder);
    return std::unexpected("node did not start: " + std::string(std::strerror(spawned)));
  }
  // The first line names the address; the program is ended when it says nothing else in 20 s.
  std::string line;
  const auto end = std::chrono::steady_clock::now() + 20s;
  // Polling in 200 ms slices lets the deadline be checked while the child is silent. The line may
  // arrive in several reads, so they are gathered until a newline shows up; end of file or a read
  // error stops the wait early.
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd ready{output[0], POLLIN, 0};
    if (::poll(&ready, 1, 200) <= 0) continue;
    char buffer[256];
    const ssize_t n = ::read(output[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(output[0]);
  const std::string prefix = "local account backend: ";
  const auto at = line.find(prefix);
  // The address runs from the end of the prefix to the next space. With the prefix at 0 (23
  // characters) and the space at 26, substr(23, 3) takes it. Text with no space after the address
  // counts as a failed start.
  const auto stop = at == std::string::npos ? std::string::npos : line.find(' ', at + prefix.size());
  if (at == std::string::npos || stop == std::string::npos) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(input[1]);
    fs::remove_all(folder);
    return std::unexpected("the account backend did not start: " + line);
  }
  return std::unique_ptr<FakeBackendProgram>(new FakeBackendProgram(
      pid, input[1], line.substr(at + prefix.size(), stop - at - prefix.size()), folder));
}

// The process is waited for before its folder is removed, so it can no longer write records there.
// The error_code overload keeps a failed removal from throwing out of the destructor.
FakeBackendProgram::~FakeBackendProgram() {
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  ::close(input_);
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

json FakeBackendProgram::state() const {
  httplib::Client client(url_);
  client.set_connection_timeout(5s);
  client.set_read_timeout(5s);
  auto answer = client.Get("/_local/state");
  if (!answer || answer->status != 200) return nullptr;
  // With exceptions turned off, a body that is not JSON gives a discarded value, which is
  // different from the null returned above.
  return json::parse(answer->body, nullptr, false);
}

std::string FakeBackendProgram::page_script() const { return backend_page_script(url_); }

// Dumping the address as JSON yields a quoted and escaped string that is also a valid JavaScript
// literal. Fetch accepts a string, a URL or a Request, so each form is handled; a Request is
// rebuilt from the old one to keep its method, headers and body.
std::string backend_page_script(const std::string& url) {
  // The built front end names the hosted backend by an address of its own; its client calls the
  // page's fetch at each request, so a fetch that swaps that origin for the fake's reaches it.
  return "(() => {\n"
         "  const from = 'https://backend.invalid';\n"
         "  const to = " +
         json(url).dump() +
         ";\n"
         "  const original = window.fetch.bind(window);\n"
         "  window.fetch = (input, init) => {\n"
         "    if (typeof input === 'string' && input.startsWith(from)) return original(to + "
         "input.slice(from.length), init);\n"
         "    if (input instanceof URL && input.href.startsWith(from)) return original(to + "
         "input.href.slice(from.length), init);\n"
         "    if (input instanceof Request && input.url.startsWith(from)) return original(new Request(to + "
         "input.url.slice(from.length), input), init);\n"
         "    return original(input, init);\n"
         "  };\n"
         "})();\n";
}

// The condition is tested before the clock, so it runs at least once even with a zero wait. The
// deadline is looked at only between tests: a slow `done` can overrun it and still succeed.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds wait) {
  const auto end = std::chrono::steady_clock::now() + wait;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

std::expected<json, std::string> Driver::eval(const std::string& label, const std::string& body) {
  // The promise is shared with the callback because an answer may come after this call has given
  // up; the callback then still has a live promise to set.
  auto promise = std::make_shared<std::promise<std::expected<std::string, std::string>>>();
  auto future = promise->get_future();
  (void)app_.post_to_main([this, label, body, promise](platform::App) {
    desktop_->evaluate(label, body,
                       [promise](std::expected<std::string, std::string> r) { promise->set_value(r); });
  });
  // A script that ends the program (a close) gets no answer: the wait ends with the program.
  const auto end = std::chrono::steady_clock::now() + kPageAnswerBudget;
  // Short waits let the loop notice the program's end within about 100 ms instead of sitting out
  // the whole budget.
  while (future.wait_for(100ms) != std::future_status::ready) {
    if (program_ended()) return std::unexpected(std::string("the program ended before the page answered"));
    if (std::chrono::steady_clock::now() > end)
      return std::unexpected(std::string("the page did not answer"));
  }
  auto text = future.get();
  if (!text) return std::unexpected(text.error());
  return json::parse(*text, nullptr, false);
}

bool Driver::snapshot(const std::string& label, const fs::path& png) {
  auto promise = std::make_shared<std::promise<bool>>();
  auto future = promise->get_future();
  (void)app_.post_to_main([this, label, png, promise](platform::App) {
    desktop_->snapshot(label, png, [promise](bool written) { promise->set_value(written); });
  });
  // get() is reached only once the future is ready, so it cannot block; false means either no
  // answer in time or a picture that was not written.
  return future.wait_for(kPageAnswerBudget) == std::future_status::ready && future.get();
}

bool Driver::page_painted(const std::string& label) {
  return wait_until(
      [&] {
        // An error, such as a page that cannot answer yet, counts as not painted and is tried
        // again, as does any value other than true.
        auto painted = eval(label, kPagePaintedScript);
        return painted && *painted == true;
      },
      kPaintBudget);
}

bool Driver::visible(const std::string& label) {
  auto w = app_.window(label);
  // A missing window and a failed visibility query both read as not visible.
  return w && w->is_visible().value_or(false);
}

namespace {

// Counts GTK's critical messages (a call on a widget that is gone, a wrong
// argument) while it lives.
class GtkCriticals {
 public:
  GtkCriticals() {
    // The fatal and recursion flags are included so that messages carrying them reach this handler
    // too. GLib gets `this` as user data, which is why the object must not be copied and removes
    // the handler when destroyed.
    handler_ = g_log_set_handler(
        "Gtk", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
        [](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer self) {
          static_cast<GtkCriticals*>(self)->count_.fetch_add(1);
          // Passing the message on keeps it in the test's output, where the failure text in
          // run_program points.
          g_log_default_handler(domain, level, message, nullptr);
        },
        this);
  }
  ~GtkCriticals() { g_log_remove_handler("Gtk", handler_); }
  GtkCriticals(const GtkCriticals&) = delete;
  GtkCriticals& operator=(const GtkCriticals&) = delete;
  int count() const { return count_.load(); }

 private:
  guint handler_ = 0;
  std::atomic<int> count_ = 0;
};

}  // namespace

int run_program(const std::function<void(Driver&)>& scenario, const std::string& page_script) {
  GtkCriticals criticals;
  std::thread driving;
  std::atomic<bool> had_desktop = false;
  std::atomic<bool> ended = false;
  char name[] = "quillo";
  char* argv[] = {name, nullptr};
  shell::RunOptions options;
  options.page_script = page_script;
  options.web_extension_folder = QUILLO_TEST_WEB_EXTENSIONS;
  options.on_ready = [&](platform::App app, GtkDesktop* desktop) {
    // Without a desktop no driving thread starts; the exit ends the run and the `had_desktop`
    // check below reports it.
    if (!desktop) {
      (void)app.exit(70);
      return;
    }
    had_desktop = true;
    // The scenario needs its own thread because it blocks on answers that the event loop has to
    // produce. The captured references stay valid because the thread is joined before this
    // function returns.
    driving = std::thread([app, desktop, &scenario, &ended]() mutable {
      Driver driver(app, desktop, ended);
      scenario(driver);
    });
  };
  const int code = shell::run(1, argv, options);
  // Set before the join: a scenario still waiting in eval() sees the flag and returns, where it
  // would otherwise hold up the join until its budget ran out.
  ended = true;
  if (driving.joinable()) driving.join();
  EXPECT_TRUE(had_desktop) << "the program did not open its windows on the display";
  EXPECT_EQ(criticals.count(), 0) << "GTK reported critical messages (above)";
  return code;
}

bool display_ready() { return desktop::gtk::display_available(); }

fs::path artefacts_folder() { return QUILLO_TEST_ARTEFACTS; }

}  // namespace quillo::testing
