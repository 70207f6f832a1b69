/*
 * Exercises the rule that one program runs per data folder. The first acquire becomes primary and
 * listens on a socket; a later one passes its request, and possibly a link, to that listener and
 * waits for the acknowledgement. Because of that wait, the tests can check the callbacks' effects
 * as soon as acquire returns. They also cover peers that vanish, links that are refused and the
 * access rights of the socket and lock files.
 */
#include "shell/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace quillo::shell {
namespace {

using quillo::testing::TempDir;

TEST(SingleInstance, second_start_hands_over_and_shows_the_first_window) {
  TempDir dir;
  auto first = SingleInstance::acquire(dir.path() / "data");
  ASSERT_TRUE(first);
  ASSERT_EQ(first->first, SingleInstance::Outcome::primary);
  // Atomic because the callback runs on another thread while this one waits inside the second
  // acquire.
  std::atomic<int> shown = 0;
  first->second->listen([&] { ++shown; });

  auto second = SingleInstance::acquire(dir.path() / "data");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->first, SingleInstance::Outcome::handed_over);
  EXPECT_EQ(second->second, nullptr);
  EXPECT_EQ(shown.load(), 1);  // the hand-over waits for the first's acknowledgement

  // Destroying the primary gives the folder up, so the next start becomes primary instead of
  // handing over.
  first->second.reset();
  auto third = SingleInstance::acquire(dir.path() / "data");
  ASSERT_TRUE(third);
  EXPECT_EQ(third->first, SingleInstance::Outcome::primary);
}

// The answer to a peer that has gone raised SIGPIPE, which ends a process.
TEST(SingleInstance, peer_that_closes_without_reading_the_answer_is_harmless) {
  TempDir dir;
  auto first = SingleInstance::acquire(dir.path());
  ASSERT_TRUE(first);
  std::atomic<int> shown = 0;
  first->second->listen([&] { ++shown; });
  for (int i = 0; i < 10; ++i) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (dir.path() / "quillo.sock").string();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::write(fd, "show\n", 5), 5);
    ::close(fd);
  }
  // A regular hand-over after the ten abandoned ones shows that the listener still works.
  auto second = SingleInstance::acquire(dir.path());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->first, SingleInstance::Outcome::handed_over);
  // Ten abandoned requests and one hand-over: a request counts even if its sender never reads the
  // answer.
  EXPECT_EQ(shown.load(), 11);
}

TEST(SingleInstance, second_start_hands_its_link_over_before_the_window_shows) {
  TempDir dir;
  auto first = SingleInstance::acquire(dir.path());
  ASSERT_TRUE(first);
  std::mutex mutex;
  std::vector<std::string> events;
  first->second->listen(
      [&] {
        std::lock_guard lock(mutex);
        events.push_back("show");
      },
      [&](const std::string& link) {
        std::lock_guard lock(mutex);
        events.push_back(link);
      });
  // A refused link drops only the link: the window still shows and the start still counts as
  // handed over.
  struct Case {
    const char* name;
    std::optional<std::string> link;
    std::vector<std::string> seen;
  };
  // 11 characters of prefix and 3000 of filler make 3011, with nothing but the length to object
  // to.
  const std::string long_link = "quillo://x/" + std::string(3000, 'a');
  const Case cases[] = {
      {"link", "quillo://timer/start?issue=PROJ-1", {"quillo://timer/start?issue=PROJ-1", "show"}},
      {"no link", std::nullopt, {"show"}},
      {"another scheme is not opened", "https://example.com/", {"show"}},
      {"a link with a line break is not opened", "quillo://a\nopen quillo://b", {"show"}},
      {"an overlong link is not opened", long_link, {"show"}},
      {"a link that is no valid UTF-8 is not opened", "quillo://timer/start?issue=A\xFF", {"show"}},
  };
  for (const auto& c : cases) {
    {
      // Released before acquire, which waits for callbacks that take the same mutex; holding it
      // across the call would deadlock.
      std::lock_guard lock(mutex);
      events.clear();
    }
    auto second = SingleInstance::acquire(dir.path(), c.link);
    ASSERT_TRUE(second) << c.name;
    EXPECT_EQ(second->first, SingleInstance::Outcome::handed_over) << c.name;
    std::lock_guard lock(mutex);
    EXPECT_EQ(events, c.seen) << c.name;
  }
}

TEST(SingleInstance, hand_over_socket_is_private_to_the_user) {
  TempDir dir;
  auto first = SingleInstance::acquire(dir.path());
  ASSERT_TRUE(first);
  first->second->listen([] {});
  struct stat info {};
  ASSERT_EQ(::stat((dir.path() / "quillo.sock").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600U);
  // The lock file is held to the same mode as the socket.
  ASSERT_EQ(::stat((dir.path() / "quillo.lock").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600U);
}

TEST(SingleInstance, other_users_cannot_ask_for_the_window) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  auto first = SingleInstance::acquire(dir.path());
  ASSERT_TRUE(first);
  std::atomic<int> shown = 0;
  first->second->listen([&] { ++shown; });
  pid_t child = ::fork();
  if (child == 0) {
    // The exit code carries the result to the parent: 2 when the user could not be changed, 1 when
    // the connection succeeded, 0 when it was refused. _exit keeps the forked copy from running
    // the test program's own exit handlers.
    if (::setuid(65534) != 0) ::_exit(2);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, (dir.path() / "quillo.sock").c_str(), sizeof address.sun_path - 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::_exit(rc == 0 ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a process of another user connected";
  // The count lives in the parent, where the listener runs, so it would reveal a request that got
  // through.
  EXPECT_EQ(shown.load(), 0);
}

}  // namespace
}  // namespace quillo::shell
