#pragma once
// The whole program on a (virtual) display, for tests: a temporary home with the
// fake Jira configured, a driver that reaches the running program's pages and
// windows from a thread of the test, and the program's start with GTK's critical
// messages counted. One program start per test process (ctest runs each test in a
// process of its own under Xvfb and a session bus of its own).
#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "desktop/gtk/gtk_desktop.h"
#include "fake_jira.h"
#include "platform/app.h"
#include "test_support.h"

namespace quillo::testing {

// A loopback port that was free a moment ago, for the program's local API.
int free_port();

// The browser extension the program's local API takes calls from in a ProgramHome.
inline constexpr const char* kTestExtensionId = "quillotestextension";

// Posts a JSON body to the running program's local API as that extension's background page
// does; answers the HTTP status, 0 when nothing answered.
int post_to_local_api(const std::string& path, const std::string& json_body);

// The program's folders in a temporary home, the fake Jira in its config file,
// and a URL opener that records what it is asked to open. Sets HOME and the XDG
// folders of this process to it, and the local API's port and extension.
struct ProgramHome {
  TempDir dir;
  std::filesystem::path home = dir.path() / "home";
  std::filesystem::path opened = dir.path() / "opened-urls.txt";

  // `connected`: the fake Jira in the config file; without it the home is a new user's, empty.
  explicit ProgramHome(const fakes::FakeJira& jira, bool connected = true);
  // A fake Jira served elsewhere (another process), by its base URL.
  explicit ProgramHome(const std::string& jira_base_url, bool connected = true);
  std::vector<std::string> opened_urls() const;
};

// The local account backend (backend/local/, Node) on loopback with its test hooks and the fixed
// code 123456, its records in a folder of its own, reachable from the program's pages
// (quillo://localhost); ended, and its records removed, with the object.
class FakeBackendProgram {
 public:
  static std::expected<std::unique_ptr<FakeBackendProgram>, std::string> start();
  ~FakeBackendProgram();
  FakeBackendProgram(const FakeBackendProgram&) = delete;
  FakeBackendProgram& operator=(const FakeBackendProgram&) = delete;

  const std::string& url() const { return url_; }
  // {otp, accounts: [{id, email, confirmed, provider}], tables: {name: rows}, vault: {user id:
  // connection}, requests: [{method, path, query}]}, or null when the program does not answer.
  nlohmann::json state() const;
  // A page script that sends the pages' requests for the built-in backend address here.
  std::string page_script() const;

 private:
  FakeBackendProgram(int pid, int input, std::string url, std::string folder)
      : pid_(pid), input_(input), url_(std::move(url)), folder_(std::move(folder)) {}
  int pid_;
  int input_;
  std::string url_;
  std::string folder_;
};

// A page script that sends the pages' requests for the built-in backend address to `url`.
std::string backend_page_script(const std::string& url);

// Waits until `done` holds, checking every 50 ms for at most `wait`.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds wait);

// Drives the running program from a thread of the test; every GTK call goes to
// the program's event loop.
class Driver {
 public:
  Driver(platform::App app, desktop::gtk::GtkDesktop* desktop, const std::atomic<bool>& ended)
      : app_(std::move(app)), desktop_(desktop), ended_(ended) {}

  platform::App& app() { return app_; }
  // Whether the program's event loop has ended.
  bool program_ended() const { return ended_.load(); }
  // Runs an async function body in a page; its value as JSON, or the error text.
  std::expected<nlohmann::json, std::string> eval(const std::string& label, const std::string& body);
  bool snapshot(const std::string& label, const std::filesystem::path& png);
  // Waits until a page has loaded, painted its front end and ended its opening animations.
  bool page_painted(const std::string& label);
  bool visible(const std::string& label);

 private:
  platform::App app_;
  desktop::gtk::GtkDesktop* desktop_;
  const std::atomic<bool>& ended_;
};

// Starts the program and gives `scenario` a driver on a thread of its own once
// the program is set up; the scenario ends the program. Answers the exit code;
// GTK's critical messages during the run fail the test.
// `page_script` runs at the start of every page (see FakeBackendProgram::page_script).
int run_program(const std::function<void(Driver&)>& scenario, const std::string& page_script = {});

// Ends the program when a scenario's scope ends, however it ends (a failed ASSERT returns early).
struct EndsProgramAtScopeExit {
  platform::App app;
  ~EndsProgramAtScopeExit() { (void)app.exit(0); }
};

// Whether a display is there to run the program on.
bool display_ready();

// Where program tests keep their snapshots.
std::filesystem::path artefacts_folder();

}  // namespace quillo::testing
