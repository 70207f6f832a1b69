#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>

namespace quillo::platform {

// Asks the system to send this process SIGTERM when the process that started it ends, even by
// SIGKILL, which no cleanup of the parent's can follow: a run script's children then end with it.
// `parent` is the starter's process id, as it passed it: when it is no longer this process's
// parent (it ended before the request was made), the SIGTERM is sent at once. Call after the
// exit signals are blocked and before any thread starts, so that the signal waits for the thread
// that takes it. Answers false when the system refused the request.
bool end_with_parent(pid_t parent);

// The process id in the value of the variable a run script sets for this; empty when it is not
// a positive number.
std::optional<pid_t> parent_to_end_with(std::string_view value);

}  // namespace quillo::platform
