#include "program_world.h"

#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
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

int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

ProgramHome::ProgramHome(const fakes::FakeJira& jira) {
  const fs::path config = home / ".config";
  const fs::path data = home / ".local" / "share";
  const fs::path runtime = dir.path() / "runtime";
  for (const auto& folder : {config / "hourlens", data / "applications", runtime})
    fs::create_directories(folder);
  ::chmod(runtime.c_str(), 0700);
  std::ofstream(config / "hourlens" / "config.toml")
      << "jira_base_url = \"" << jira.base_url()
      << "\"\nemail = \"me@example.com\"\napi_token = \"token-1\"\n";
  const fs::path recorder = dir.path() / "record-url";
  std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
  fs::permissions(recorder, fs::perms::owner_all);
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
}

std::vector<std::string> ProgramHome::opened_urls() const {
  std::vector<std::string> lines;
  std::ifstream in(opened);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds wait) {
  const auto end = std::chrono::steady_clock::now() + wait;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

std::expected<json, std::string> Driver::eval(const std::string& label, const std::string& body) {
  auto promise = std::make_shared<std::promise<std::expected<std::string, std::string>>>();
  auto future = promise->get_future();
  (void)app_.post_to_main([this, label, body, promise](platform::App) {
    desktop_->evaluate(label, body,
                       [promise](std::expected<std::string, std::string> r) { promise->set_value(r); });
  });
  if (future.wait_for(20s) != std::future_status::ready)
    return std::unexpected(std::string("the page did not answer"));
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
  return future.wait_for(20s) == std::future_status::ready && future.get();
}

bool Driver::page_painted(const std::string& label) {
  return wait_until(
      [&] {
        auto painted = eval(label, kPagePaintedScript);
        return painted && *painted == true;
      },
      20s);
}

bool Driver::visible(const std::string& label) {
  auto w = app_.window(label);
  return w && w->is_visible().value_or(false);
}

namespace {

// Counts GTK's critical messages (a call on a widget that is gone, a wrong
// argument) while it lives.
class GtkCriticals {
 public:
  GtkCriticals() {
    handler_ = g_log_set_handler(
        "Gtk", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
        [](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer self) {
          static_cast<GtkCriticals*>(self)->count_.fetch_add(1);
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

int run_program(const std::function<void(Driver&)>& scenario) {
  GtkCriticals criticals;
  std::thread driving;
  std::atomic<bool> had_desktop = false;
  std::atomic<bool> ended = false;
  char name[] = "quillo";
  char* argv[] = {name, nullptr};
  shell::RunOptions options;
  options.on_ready = [&](platform::App app, GtkDesktop* desktop) {
    if (!desktop) {
      (void)app.exit(70);
      return;
    }
    had_desktop = true;
    driving = std::thread([app, desktop, &scenario, &ended]() mutable {
      Driver driver(app, desktop, ended);
      scenario(driver);
    });
  };
  const int code = shell::run(1, argv, options);
  ended = true;
  if (driving.joinable()) driving.join();
  EXPECT_TRUE(had_desktop) << "the program did not open its windows on the display";
  EXPECT_EQ(criticals.count(), 0) << "GTK reported critical messages (above)";
  return code;
}

bool display_ready() { return desktop::gtk::display_available(); }

fs::path artefacts_folder() { return QUILLO_TEST_ARTEFACTS; }

}  // namespace quillo::testing
