#include "platform/parent_exit.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <charconv>

namespace quillo::platform {

bool end_with_parent(pid_t parent) {
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) return false;
  // The parent may have ended between the start and the request: then nothing would send it.
  if (::getppid() != parent) ::kill(::getpid(), SIGTERM);
  return true;
}

std::optional<pid_t> parent_to_end_with(std::string_view value) {
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), pid);
  if (error != std::errc{} || end != value.data() + value.size() || pid <= 1) return std::nullopt;
  return pid;
}

}  // namespace quillo::platform
