// The real program updating itself: a test build of version 1.0.9 installed in
// a folder of its own, the fake update server offering 1.1.0 (a package made
// with tar, signed by the minisign program), and the program driven over its
// headless bridge.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <thread>

#include "child_process.h"
#include "desktop/updater.h"
#include "fake_update.h"
#include "test_support.h"
#include "update_package.h"

namespace quillo::shell {
namespace {

namespace fs = std::filesystem;
using namespace quillo::testing;
using nlohmann::json;

// Asks the system for an unused loopback port: it binds port 0, reads back the number it was given
// and closes the socket so that the program can bind that number itself.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed structure leaves the port at 0, which tells bind to choose one.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  // The port is stored in network byte order and has to be turned into the host's order before it
  // is used as a number.
  return ntohs(address.sin_port);
}

// Where a running program's bridge listens and the token each call must carry. A restarted program
// prints a line of its own, so the values must be read again after a restart.
struct Bridge {
  int port = 0;
  std::string token;
};

// The `n`-th bridge line the program printed (a restarted program prints its
// own on the same output), waiting up to 30 s.
std::optional<Bridge> bridge_line(const StartedChild& child, std::size_t n) {
  // The first group is the port and the second the token of 32 hex digits. Being static, the
  // pattern is compiled once for all calls.
  static const std::regex line(R"(bridge: http://127\.0\.0\.1:(\d+)/ token=([0-9a-f]{32}))");
  for (int i = 0; i < 300; ++i) {
    const std::string out = child.out();
    std::size_t seen = 0;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
      if (++seen == n) return Bridge{std::stoi((*it)[1]), (*it)[2]};
    }
    int status = 0;
    // A program that has ended prints nothing more, so the wait is cut short. WNOHANG makes this a
    // look and not a wait; a restart has to keep the same process id for its second line to be
    // found.
    if (::waitpid(child.pid, &status, WNOHANG) == child.pid) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

// One bridge call; the {"ok"} or {"err"} answer, or null when none came.
json call(const Bridge& bridge, const std::string& command, json args = json::object()) {
  httplib::Client client("127.0.0.1", bridge.port);
  // An installation answers only when it is finished, so the call is given a minute.
  client.set_read_timeout(60, 0);
  httplib::Headers headers{{"Authorization", "Bearer " + bridge.token}};
  auto res =
      client.Post("/ipc/main", headers, json{{"cmd", command}, {"args", args}}.dump(), "application/json");
  // A connection that breaks off counts as no answer. The test that kills the program during an
  // installation relies on getting null here.
  if (!res || res->status != 200) return nullptr;
  // With exceptions turned off, a body that isn't JSON gives a discarded value and the comparison
  // in the test fails, instead of a throw ending it.
  return json::parse(res->body, nullptr, false);
}

void end_child(const StartedChild& child) {
  ::kill(child.pid, SIGTERM);
  (void)finish_child(child);
}

// The program headless in a fresh home folder, its local API on a free port.
class HeadlessProgramTest : public ::testing::Test {
 protected:
  StartedChild start_program(const std::string& program, std::vector<std::string> args,
                             const std::map<std::string, std::optional<std::string>>& extra = {}) {
    // All the user folders lie under the test's own temporary folder, so a run can't touch the
    // real user's data. Starts within one test share them, which is how a second start finds the
    // first.
    const std::string home = tmp_.path().string();
    std::map<std::string, std::optional<std::string>> env{
        {"HOME", home},
        {"XDG_DATA_HOME", home + "/data"},
        {"XDG_CONFIG_HOME", home + "/config"},
        {"XDG_CACHE_HOME", home + "/cache"},
        {"XDG_RUNTIME_DIR", std::nullopt},
        {"SENTRY_DSN", ""},
        {"DISPLAY", std::nullopt},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"QUILLO_API_PORT", std::to_string(free_port())},
    };
    // Applied last, so a caller can replace a default, as the test with two data folders does with
    // XDG_DATA_HOME.
    for (const auto& [name, value] : extra) env[name] = value;
    // Each start gets a folder of its own, run-1, run-2 and so on, so that the output of two
    // programs isn't mixed.
    const fs::path dir = tmp_.path() / ("run-" + std::to_string(++runs_));
    fs::create_directories(dir);
    return start_child(program, std::move(args), env, dir.string());
  }

  TempDir tmp_;
  int runs_ = 0;
};

TEST_F(HeadlessProgramTest, link_given_to_a_second_start_reaches_the_running_program) {
  auto first = start_program(QUILLO_BIN, {"--headless", "quillo://open?view=timelog"});
  auto bridge = bridge_line(first, 1);
  ASSERT_TRUE(bridge) << first.err();
  EXPECT_EQ(call(*bridge, "plugin:deep-link|get_current"), json({{"ok", {"quillo://open?view=timelog"}}}));

  // The second start finds the first through the shared folders, hands its link over and ends with
  // code 0. The running program then reports the new link in place of the old one.
  auto second = finish_child(start_program(QUILLO_BIN, {"quillo://open?view=reports"}));
  EXPECT_EQ(second.exit_code(), 0) << second.err;
  EXPECT_NE(second.err.find("already running"), std::string::npos) << second.err;
  EXPECT_EQ(call(*bridge, "plugin:deep-link|get_current"), json({{"ok", {"quillo://open?view=reports"}}}));

  // A link of another scheme fails on the command line with code 2, before anything is handed
  // over, so the running program keeps its link.
  auto refused = finish_child(start_program(QUILLO_BIN, {"https://example.com/"}));
  EXPECT_EQ(refused.exit_code(), 2) << refused.err;
  EXPECT_EQ(call(*bridge, "plugin:deep-link|get_current"), json({{"ok", {"quillo://open?view=reports"}}}));
  end_child(first);
}

class UpdateRestartTest : public HeadlessProgramTest {
 protected:
  // The package of the next version is made once for every test of the suite.
  static void SetUpTestSuite() {
    // Without minisign nothing is built and the pointers stay null. SetUp then skips each test
    // before it uses them, and deleting null pointers at the end does nothing.
    if (!have_minisign()) return;
    suite_ = new TempDir();
    keys_ = new MinisignKeys(make_minisign_keys(suite_->path() / "keys"));
    const fs::path next = suite_->path() / "next";
    lay_out_installation(next, "1.1.0", desktop::update_target(), "");
    // The laid-out program is replaced by the probe built as 1.1.0, so the restarted program
    // really reports the new version.
    fs::copy_file(QUILLO_UPDATE_PROBE_NEXT, next / "bin" / "quillo", fs::copy_options::overwrite_existing);
    // Without debug sections the package stays small enough to be quick.
    (void)run_quietly("strip --strip-debug '" + (next / "bin" / "quillo").string() + "'");
    package_ = new std::string(tar_gz_of(next));
    // Signs the archive file beside the folder, so the packing above has to come first.
    signature_ = new std::string(sign_file(*keys_, suite_->path() / "next.tar.gz"));
  }
  static void TearDownTestSuite() {
    delete package_;
    delete signature_;
    delete keys_;
    delete suite_;
  }

  void SetUp() override {
    if (!have_minisign()) GTEST_SKIP() << "minisign is not installed";
    // The installation lies one level down because an update puts its staged and previous folders
    // beside it; this keeps them inside the temporary folder.
    install_ = tmp_.path() / "opt" / "quillo";
    lay_out_installation(install_, "1.0.9", desktop::update_target(), "");
    fs::copy_file(QUILLO_UPDATE_PROBE, install_ / "bin" / "quillo", fs::copy_options::overwrite_existing);
    server_.set_package("next.tar.gz", *package_);
    server_.set_manifest(manifest_json(
        "1.1.0", {{desktop::update_target(), {server_.package_url("next.tar.gz"), *signature_}}}));
  }

  StartedChild start(std::map<std::string, std::optional<std::string>> extra = {}) {
    // emplace keeps a value the caller has already given, so a test could name its own endpoint or
    // key.
    extra.emplace("QUILLO_PROBE_UPDATE_ENDPOINT", server_.manifest_url());
    extra.emplace("QUILLO_PROBE_UPDATE_PUBKEY", keys_->public_key);
    return start_program((install_ / "bin" / "quillo").string(), {"--headless"}, extra);
  }

  // Reads the version from the files on disk, which can differ from what the running program
  // reports until it is restarted.
  std::string installed_version() {
    auto text = read_text(install_ / "share" / "quillo" / "package.json");
    return json::parse(text, nullptr, false).value("version", "");
  }
  // Looks beside the installation for up to five seconds, 100 rounds of 50 ms, since the started
  // program may still be removing the files when its bridge line appears.
  bool leftovers_gone() {
    for (int i = 0; i < 100; ++i) {
      bool any = false;
      for (const char* name : {".quillo.staged", ".quillo.previous", ".quillo.update.tar.gz"})
        any = any || fs::exists(install_.parent_path() / name);
      if (!any) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Shared by the whole suite because packing and signing are slow; tests must copy the package
  // before changing it.
  static inline TempDir* suite_ = nullptr;
  static inline MinisignKeys* keys_ = nullptr;
  static inline std::string* package_ = nullptr;
  static inline std::string* signature_ = nullptr;
  fs::path install_;
  fakes::FakeUpdateServer server_;
};

TEST_F(UpdateRestartTest, good_update_installs_and_the_restarted_program_reports_the_new_version) {
  auto child = start();
  auto bridge = bridge_line(child, 1);
  ASSERT_TRUE(bridge) << child.err();
  EXPECT_EQ(call(*bridge, "plugin:app|version"), json({{"ok", "1.0.9"}}));
  json offer = call(*bridge, "plugin:updater|check");
  // The offer must be an object, because a check that finds no update also answers ok, with null.
  ASSERT_TRUE(offer.contains("ok") && offer["ok"].is_object()) << offer.dump();
  EXPECT_EQ(offer["ok"]["version"], "1.1.0");
  // The rid from the check names the offer to be installed. Installing changes the files on disk,
  // and the new version runs only after the restart below.
  EXPECT_EQ(call(*bridge, "plugin:updater|download_and_install", {{"rid", offer["ok"]["rid"]}}),
            json({{"ok", nullptr}}));
  EXPECT_EQ(call(*bridge, "plugin:process|restart"), json({{"ok", nullptr}}));

  auto restarted = bridge_line(child, 2);
  ASSERT_TRUE(restarted) << child.err();
  EXPECT_EQ(call(*restarted, "plugin:app|version"), json({{"ok", "1.1.0"}}));
  // The server still offers 1.1.0, but the program now is that version, so there is nothing to
  // update.
  EXPECT_EQ(call(*restarted, "plugin:updater|check"), json({{"ok", nullptr}}));
  EXPECT_EQ(installed_version(), "1.1.0");
  EXPECT_TRUE(leftovers_gone()) << "the previous version is removed once the new one has started";
  end_child(child);
}

// A second program of the same installation (another user data folder)
// installs the update; the first one, restarted, must start the installed
// program rather than its own image, which now lies in the folder set aside.
TEST_F(UpdateRestartTest, a_program_restarted_after_another_one_installed_starts_the_installed_version) {
  // Separate data folders let both programs run at once. With a shared one the second start would
  // pass on to the first and end.
  auto first = start({{"XDG_DATA_HOME", (tmp_.path() / "first").string()}});
  auto first_bridge = bridge_line(first, 1);
  ASSERT_TRUE(first_bridge) << first.err();
  auto second = start({{"XDG_DATA_HOME", (tmp_.path() / "second").string()}});
  auto second_bridge = bridge_line(second, 1);
  ASSERT_TRUE(second_bridge) << second.err();
  json offer = call(*second_bridge, "plugin:updater|check");
  ASSERT_TRUE(offer.contains("ok") && offer["ok"].is_object()) << offer.dump();
  EXPECT_EQ(call(*second_bridge, "plugin:updater|download_and_install", {{"rid", offer["ok"]["rid"]}}),
            json({{"ok", nullptr}}));
  // The first program neither checked nor installed anything itself; it must find the new version
  // by the installation's path.
  EXPECT_EQ(call(*first_bridge, "plugin:process|restart"), json({{"ok", nullptr}}));
  auto restarted = bridge_line(first, 2);
  ASSERT_TRUE(restarted) << first.err();
  EXPECT_EQ(call(*restarted, "plugin:app|version"), json({{"ok", "1.1.0"}}));
  end_child(first);
  end_child(second);
}

TEST_F(UpdateRestartTest, bad_signature_keeps_the_running_version) {
  std::string forged = *package_;
  // One flipped bit is enough to break the signature. The manifest still carries the signature of
  // the unchanged package, so the update is offered and fails only after the download.
  forged[forged.size() / 3] ^= 0x01;
  server_.set_package("next.tar.gz", forged);
  auto child = start();
  auto bridge = bridge_line(child, 1);
  ASSERT_TRUE(bridge) << child.err();
  json offer = call(*bridge, "plugin:updater|check");
  ASSERT_TRUE(offer.contains("ok") && offer["ok"].is_object()) << offer.dump();
  EXPECT_EQ(call(*bridge, "plugin:updater|download_and_install", {{"rid", offer["ok"]["rid"]}}),
            json({{"err", "update signature check failed: the package does not match its signature"}}));
  // Asked after the refusal, this shows that the program is still running; the next line shows
  // that its files weren't replaced either.
  EXPECT_EQ(call(*bridge, "plugin:app|version"), json({{"ok", "1.0.9"}}));
  EXPECT_EQ(installed_version(), "1.0.9");
  end_child(child);
}

// The program is killed at each step of an installation; the next start finds
// one whole version, the old one before the switch and the new one after it.
TEST_F(UpdateRestartTest, killed_at_each_step_the_program_still_starts_at_one_whole_version) {
  struct Case {
    const char* step;
    const char* version_after;
  };
  const Case cases[] = {
      {"downloading", "1.0.9"}, {"downloaded", "1.0.9"}, {"unpacking", "1.0.9"},
      {"unpacked", "1.0.9"},    {"switched", "1.1.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    // Removes the parent folder, so staged or previous versions from the last case go as well and
    // each step starts from a plain 1.0.9.
    fs::remove_all(install_.parent_path());
    lay_out_installation(install_, "1.0.9", desktop::update_target(), "");
    fs::copy_file(QUILLO_UPDATE_PROBE, install_ / "bin" / "quillo", fs::copy_options::overwrite_existing);

    auto child = start({{"QUILLO_PROBE_KILL_AT", c.step}});
    auto bridge = bridge_line(child, 1);
    ASSERT_TRUE(bridge) << child.err();
    json offer = call(*bridge, "plugin:updater|check");
    ASSERT_TRUE(offer.contains("ok") && offer["ok"].is_object()) << offer.dump();
    // The program dies in the middle of the call, so no answer comes back.
    EXPECT_EQ(call(*bridge, "plugin:updater|download_and_install", {{"rid", offer["ok"]["rid"]}}), nullptr);
    auto ended = finish_child(child);
    ASSERT_TRUE(ended.signalled()) << ended.err;

    // Started without the kill variable, so this run goes through and has to clear up what the
    // killed one left.
    auto again = start();
    auto restarted = bridge_line(again, 1);
    ASSERT_TRUE(restarted) << again.err();
    EXPECT_EQ(call(*restarted, "plugin:app|version"), json({{"ok", c.version_after}}));
    EXPECT_EQ(installed_version(), c.version_after);
    EXPECT_TRUE(leftovers_gone());
    end_child(again);
  }
}

}  // namespace
}  // namespace quillo::shell
