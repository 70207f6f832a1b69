// The whole program's start on a display (the shell's start-up with its GTK
// desktop, the fake Jira in a process of its own and configured in $HOME): prints
// the time from the launch to the main page's first contentful paint and what the
// page shows then, and the memory once both pages loaded, then quits. With
// QUILLO_BENCH_RECORD=1 it also prints the core's answers to the pages' calls, for
// the bare program to answer its pages the same. Run by gtk-start.mjs.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "desktop/gtk/gtk_desktop.h"
#include "gtk_start_probe.h"
#include "jira_apart.h"
#include "platform/app.h"
#include "shell/startup.h"

int main() {
  const auto launch = quillo::bench::launch_from_env();
  if (!launch) return 2;
  quillo::bench::JiraApart jira({{"10007", "PROJ-7", "Write the report"}});
  const std::filesystem::path config = launch->home / ".config" / "hourlens";
  std::filesystem::create_directories(config);
  std::ofstream(config / "config.toml") << "jira_base_url = \"" << jira.base_url()
                                        << "\"\nemail = \"me@example.com\"\napi_token = \"token-1\"\n";
  const char* record = std::getenv("QUILLO_BENCH_RECORD");
  const bool recording = record && std::string(record) == "1";
  char name[] = "quillo";
  char* argv[] = {name, nullptr};
  quillo::shell::RunOptions options;
  options.page_script =
      std::string(quillo::bench::kSettledMarkScript) + (recording ? quillo::bench::kRecordAnswersScript : "");
  options.on_ready = [&](quillo::platform::App app, quillo::desktop::gtk::GtkDesktop* desktop) {
    if (!desktop) {
      std::fprintf(stderr, "no display: run under xvfb-run\n");
      (void)app.exit(2);
      return;
    }
    auto eval = [desktop](const std::string& label, const char* body, auto done) {
      desktop->evaluate(label, body, [done](auto answer) {
        done(answer ? std::optional<std::string>(*answer) : std::nullopt);
      });
    };
    const nlohmann::json first = {{"program", "quillo"},
                                  {"readyMs", quillo::bench::now_epoch_ms() - launch->at_ms}};
    quillo::bench::measure_start(first, launch->at_ms, eval, recording, jira.pid(),
                                 [app] { (void)app.exit(0); });
  };
  return quillo::shell::run(1, argv, options);
}
