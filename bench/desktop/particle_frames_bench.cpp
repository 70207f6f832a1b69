// The particle field's frame time in the desktop program's own web view under software GL,
// beside an empty WebGL clear loop in the same view (the same full-window canvas and context,
// cleared each frame, nothing drawn), in one run. The main window is maximised to the screen
// (1280 x 800 under the command below; the backing store is capped at twice the displayed
// size). Rounds alternate between the two; the first round of each is a warm-up.
//
//   cmake --build build/dev --target quillo_particle_frames_bench
//   xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session --
//     env GDK_BACKEND=x11 build/dev/bench/desktop/quillo_particle_frames_bench [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_world.h"
#include "window_manager.h"

namespace {

using namespace std::chrono_literals;
using quillo::testing::Driver;

constexpr auto kRoundLength = 3s;

double median(std::vector<double> xs) {
  std::sort(xs.begin(), xs.end());
  const std::size_t n = xs.size();
  return n == 0 ? 0 : n % 2 ? xs[n / 2] : (xs[n / 2 - 1] + xs[n / 2]) / 2;
}

std::string particle_script() {
  std::ifstream in{std::filesystem::path(QUILLO_PARTICLE_SCRIPT)};
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One round of `kind` ("field" or "clearLoop"): the mean frame time in ms, or a negative value.
double round_of(Driver& d, const std::string& kind) {
  auto started = d.eval("main", "window.__run = window.__QUILLO_PARTICLE_PAGE__." + kind +
                                    (kind == "field" ? "(\"oru\")" : "()") +
                                    "; await new Promise((r) => setTimeout(r, 500)); window.__run.reset();"
                                    " return window.__run.drawing;");
  if (!started || *started != true) return -1;
  std::this_thread::sleep_for(kRoundLength);
  auto frames = d.eval("main", "const f = window.__run.frames(); window.__run.stop(); return f;");
  if (!frames || (*frames)["count"].get<int>() == 0) return -1;
  return (*frames)["ms"].get<double>() / (*frames)["count"].get<double>();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 5;
  if (!quillo::testing::display_ready()) {
    std::fprintf(stderr, "no display: run under xvfb-run (see the first lines of this file)\n");
    return 2;
  }
  const std::string script = particle_script();
  auto wm = quillo::testing::WindowManager::start();
  if (!wm) {
    std::fprintf(stderr, "%s\n", wm.error().c_str());
    return 2;
  }
  quillo::fakes::FakeJira jira;
  jira.start();
  quillo::testing::ProgramHome home(jira);
  std::vector<double> field;
  std::vector<double> clear;
  nlohmann::json view;
  bool failed = false;
  quillo::testing::run_program([&](Driver& d) {
    struct Ender {
      quillo::platform::App app;
      ~Ender() { (void)app.exit(0); }
    } ender{d.app()};
    auto main = d.app().window("main");
    if (!main || !d.page_painted("main")) return void(failed = true);
    (void)main->toggle_maximize();
    quillo::testing::wait_until([&] { return main->is_maximized().value_or(false); }, 3s);
    std::this_thread::sleep_for(500ms);
    auto loaded =
        d.eval("main", script + ";return {width: innerWidth, height: innerHeight, dpr: devicePixelRatio};");
    if (!loaded) return void(failed = true);
    view = *loaded;
    for (int i = 0; i < rounds && !failed; ++i) {
      const double f = round_of(d, "field");
      const double c = round_of(d, "clearLoop");
      if (f < 0 || c < 0) failed = true;
      if (i == 0) continue;
      field.push_back(f);
      clear.push_back(c);
    }
  });
  if (failed || field.empty()) {
    std::fprintf(stderr, "a round did not run (no WebGL context or no frames)\n");
    return 1;
  }
  const double f = median(field);
  const double c = median(clear);
  std::printf("view %sx%s at DPR %s, %zu rounds of %lld s each after a warm-up\n",
              view["width"].dump().c_str(), view["height"].dump().c_str(), view["dpr"].dump().c_str(),
              field.size(), static_cast<long long>(kRoundLength.count()));
  std::printf("particle field: %.2f ms a frame (%.1f fps)\n", f, 1000 / f);
  std::printf("empty clear loop: %.2f ms a frame (%.1f fps)\n", c, 1000 / c);
  std::printf("ratio field / clear loop: %.2fx\n", f / c);
  return 0;
}
