// The whole program's start on a display (the shell's start-up with its GTK
// desktop, a fake Jira configured in $HOME): prints the time from the launch to
// the main page's first contentful paint and the memory once both pages loaded,
// then quits. Run by gtk-start.mjs.
#include <glib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "desktop/gtk/gtk_desktop.h"
#include "fake_jira.h"
#include "glib_every.h"
#include "gtk_start_probe.h"
#include "platform/app.h"
#include "shell/startup.h"

namespace {

using quillo::desktop::gtk::GtkDesktop;

using quillo::testing::every;

struct Probe {
  quillo::platform::App app;
  GtkDesktop* desktop;
  double launched;
  double first_paint = -1;
  bool asked = false;
  int loaded = 0;
};

void measure(const std::shared_ptr<Probe>& probe) {
  every(10, [probe] {
    if (probe->asked) return true;
    probe->asked = true;
    if (probe->first_paint < 0) {
      probe->desktop->evaluate("main", quillo::bench::kFirstPaintScript, [probe](auto answer) {
        probe->asked = false;
        if (answer && *answer != "null") probe->first_paint = std::stod(*answer) - probe->launched;
      });
      return true;
    }
    probe->desktop->evaluate("tray-popover", quillo::bench::kLoadedScript, [probe](auto answer) {
      probe->asked = false;
      if (answer && *answer == "true") probe->loaded = 1;
    });
    if (probe->loaded == 0) return true;
    // Both pages are in; memory once the first burst of work settled.
    every(1000, [probe] {
      quillo::bench::print_result("quillo", probe->first_paint, quillo::bench::tree_memory());
      (void)probe->app.exit(0);
      return false;
    });
    return false;
  });
}

}  // namespace

int main() {
  const auto launch = quillo::bench::launch_from_env();
  if (!launch) return 2;
  quillo::fakes::FakeJira jira;
  jira.seed_issue(quillo::fakes::make_issue("10007", "PROJ-7", "Write the report"));
  jira.start();
  const std::filesystem::path config = launch->home / ".config" / "hourlens";
  std::filesystem::create_directories(config);
  std::ofstream(config / "config.toml") << "jira_base_url = \"" << jira.base_url()
                                        << "\"\nemail = \"me@example.com\"\napi_token = \"token-1\"\n";
  char name[] = "quillo";
  char* argv[] = {name, nullptr};
  quillo::shell::RunOptions options;
  options.on_ready = [&](quillo::platform::App app, GtkDesktop* desktop) {
    if (!desktop) {
      std::fprintf(stderr, "no display: run under xvfb-run\n");
      (void)app.exit(2);
      return;
    }
    measure(std::make_shared<Probe>(Probe{app, desktop, launch->at_ms}));
  };
  return quillo::shell::run(1, argv, options);
}
