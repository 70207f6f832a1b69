#include "platform/parent_exit.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string_view>

namespace quillo::platform {
namespace {

TEST(ParentExit, the_variable_names_a_process_id_or_nothing) {
  const struct {
    std::string_view value;
    std::optional<pid_t> parent;
  } cases[] = {
      {"4242", 4242},
      {"2", 2},
      {"", std::nullopt},
      {"1", std::nullopt},
      {"0", std::nullopt},
      {"-7", std::nullopt},
      {"12x", std::nullopt},
      {" 12", std::nullopt},
      {"99999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parent_to_end_with(c.value), c.parent) << c.value;
}

// In a forked child: waits for the SIGTERM that ending with `parent` brings; 0 when it came.
[[noreturn]] void wait_for_the_end(pid_t parent, int report) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  if (!end_with_parent(parent)) _exit(2);
  alarm(120);  // only a broken run waits this long: it ends the child instead of hanging the test
  const pid_t self = getpid();
  if (write(report, &self, sizeof self) != sizeof self) _exit(4);
  int signal = 0;
  sigwait(&set, &signal);
  _exit(signal == SIGTERM ? 0 : 3);
}

TEST(ParentExit, a_child_ends_when_its_starter_is_killed) {
  // The test takes the orphaned child, so that it can wait for it.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t starter = fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    if (fork() == 0) wait_for_the_end(getppid(), ends[1]);
    for (;;) pause();
  }
  pid_t child = 0;
  ASSERT_EQ(read(ends[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  kill(starter, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(starter, &status, 0), starter);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  close(ends[0]);
  close(ends[1]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ParentExit, a_starter_gone_before_the_request_ends_the_child_at_once) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child's own id is never its parent's: as if the starter had ended already.
  if (child == 0) wait_for_the_end(getpid(), ends[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(ends[0]);
  close(ends[1]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quillo::platform
