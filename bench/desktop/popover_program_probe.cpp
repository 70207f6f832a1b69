// The tray popover in the whole program on a display (the fake Jira in a process of
// its own and configured, a StatusNotifier host of its own): serves popover.mjs's
// commands (popover_show_probe.h): shows from the tray menu's "Show timer" over
// D-Bus timed to the popover page's paint, and the CPU of the program's process tree
// over spans with both windows hidden. Run by popover.mjs.
#include <chrono>
#include <cstdio>
#include <string>

#include "jira_apart.h"
#include "notifier_watcher.h"
#include "popover_show_probe.h"
#include "program_world.h"

int main() {
  quillo::bench::JiraApart jira({{"10007", "PROJ-7", "Write the report"}});
  quillo::testing::ProgramHome home(jira.base_url());
  auto watcher = quillo::testing::NotifierWatcher::start();
  if (!watcher) {
    std::fprintf(stderr, "no StatusNotifier host: %s (run under dbus-run-session)\n",
                 watcher.error().c_str());
    return 2;
  }
  std::string failure;
  const int code = quillo::testing::run_program([&](quillo::testing::Driver& d) {
    quillo::testing::EndsProgramAtScopeExit ender{d.app()};
    const auto popover_loaded = [&] {
      auto loaded = d.eval("tray-popover", quillo::bench::kLoadedScript);
      return loaded && *loaded == true;
    };
    if (!d.page_painted("main") || !quillo::testing::wait_until(popover_loaded, std::chrono::seconds(20))) {
      failure = "the program did not come up";
      return;
    }
    quillo::bench::PopoverHooks hooks{
        .eval = [&](const std::string& label,
                    const char* body) { return d.eval(label, body).value_or(nlohmann::json()); },
        .hide =
            [&](const std::string& label) {
              if (auto window = d.app().window(label)) (void)window->hide();
            },
        .visible = [&](const std::string& label) { return d.visible(label); },
    };
    failure = quillo::bench::serve_popover_commands(**watcher, hooks);
  });
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    return 1;
  }
  return code;
}
