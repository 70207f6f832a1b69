// Modes: "panic" ends with an uncaught exception, "task" reports a failure a
// task boundary caught and goes on, "log" sends one error record
// through the structured logger, "init" only reports what set-up did,
// "memory" runs the program's start-up (refused at its arguments) and reports
// whether large blocks freed on other threads go back to the system.
#include <spdlog/spdlog.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

#include "shell/crash_reports.h"
#include "shell/startup.h"

namespace {

// "returned" when each of a few 8 MiB blocks, taken and freed on a thread of
// its own, went back to the system; "held" when one stayed in the heap.
const char* large_blocks_after_start_up() {
#if defined(__GLIBC__)
  char program[] = "quillo";
  char refused[] = "--not-an-argument";
  char* args[] = {program, refused, nullptr};
  (void)quillo::shell::run(2, args);
  auto held = [] {
    const struct mallinfo2 info = ::mallinfo2();
    return info.arena + info.hblkhd;
  };
  const std::size_t before = held();
  for (int round = 0; round < 4; ++round) {
    std::thread([] {
      std::string block(std::size_t{8} << 20, 'x');
      volatile char last = block.back();
      (void)last;
    }).join();
    if (held() > before + (std::size_t{1} << 20)) return "held";
  }
  return "returned";
#else
  return "returned";
#endif
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quillo::shell;
  std::string mode = argc > 1 ? argv[1] : "init";
  if (mode == "memory") {
    std::printf("%s\n", large_blocks_after_start_up());
    return 0;
  }
  CrashSettings settings;
  if (argc > 2) settings.builtin_dsn = argv[2];  // the build's endpoint
  auto result = init_crash_reports(settings);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    return 101;
  }
  std::printf("%s\n", *result == CrashReporting::on ? "on" : "off");
  std::fflush(stdout);
  if (mode == "panic") {
    spdlog::warn("about to fail");
    throw std::runtime_error("boom: Authorization: Basic c2VjcmV0 token=hunter2-secret");
  }
  if (mode == "task") {
    report_caught_failure("task", "lost: Authorization: Bearer abc.def.ghi");
    if (CrashReporter* reporter = active_crash_reporter()) reporter->flush(std::chrono::seconds(10));
    return 0;
  }
  if (mode == "log") {
    spdlog::info("a breadcrumb");
    spdlog::debug("dropped");
    spdlog::error("refresh_cache failed: HTTP error: timed out");
    if (CrashReporter* reporter = active_crash_reporter()) reporter->flush(std::chrono::seconds(10));
  }
  return 0;
}
