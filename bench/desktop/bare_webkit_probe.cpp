// The baseline of the desktop's start: a bare WebKitGTK program that opens the
// same two windows and loads the same embedded pages through the same kind of
// custom scheme, its pages given the core's recorded answers with no core behind
// them (bare_webkit.h). Prints what gtk_program_probe prints. Run by gtk-start.mjs.
#include <cstdio>
#include <optional>
#include <string>

#include "bare_webkit.h"
#include "gtk_start_probe.h"

int main() {
  const auto launch = quillo::bench::launch_from_env();
  if (!launch) return 2;
  quillo::bench::BarePages bare;
  bare.page_script = quillo::bench::kSettledMarkScript;
  if (!bare.open(launch->home, true)) return 2;
  auto eval = [&bare](const std::string& label, const char* body, auto done) {
    quillo::bench::eval_async(bare.views.at(label), body, std::move(done));
  };
  const nlohmann::json first = {{"program", "bare-webkit"},
                                {"readyMs", quillo::bench::now_epoch_ms() - launch->at_ms}};
  quillo::bench::measure_start(first, launch->at_ms, eval, false, 0, [] { gtk_main_quit(); });
  gtk_main();
  return 0;
}
