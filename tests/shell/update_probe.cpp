// A test build of the program: the shipped start-up, with the update endpoint
// and public key taken from its environment (the shipped program has them
// built in) and, for the tests that end an update at each step, the step at
// which it kills itself.
#include <csignal>
#include <cstdlib>
#include <string>

#include "shell/startup.h"

int main(int argc, char** argv) {
  quillo::shell::RunOptions options;
  const char* endpoint = std::getenv("QUILLO_PROBE_UPDATE_ENDPOINT");
  const char* key = std::getenv("QUILLO_PROBE_UPDATE_PUBKEY");
  if (endpoint && key) options.updater_settings = nlohmann::json{{"endpoints", {endpoint}}, {"pubkey", key}};
  if (const char* kill_at = std::getenv("QUILLO_PROBE_KILL_AT")) {
    std::string step = kill_at;
    options.on_install_step = [step](quillo::desktop::InstallStep at) {
      if (quillo::desktop::to_string(at) == step) std::raise(SIGKILL);
    };
  }
  return quillo::shell::run(argc, argv, options);
}
