#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/window.h"

namespace quillo::platform {

// Starts a program from an argument list: argv[0] is looked up on PATH, no
// shell ever reads the arguments, and the caller does not wait for the child.
// Tests register a recording one as an application state.
class ProgramLauncher {
 public:
  virtual ~ProgramLauncher() = default;
  virtual OpResult launch(const std::vector<std::string>& argv) = 0;
};

// posix_spawnp; the child is reaped by a detached thread so that it never
// lingers as a zombie. A failure to start answers the system's error text.
class SpawnLauncher final : public ProgramLauncher {
 public:
  OpResult launch(const std::vector<std::string>& argv) override;
};

// The desktop's default handler for a URL, the URL as one argument: xdg-open URL.
std::vector<std::string> browser_command(std::string_view url);

}  // namespace quillo::platform
