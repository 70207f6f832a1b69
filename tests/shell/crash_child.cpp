// Modes: "panic" ends with an uncaught exception, "task" reports a failure a
// task boundary caught and goes on, "log" sends one error record
// through the structured logger, "init" only reports what set-up did.
#include <spdlog/spdlog.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "shell/crash_reports.h"

int main(int argc, char** argv) {
  using namespace quillo::shell;
  std::string mode = argc > 1 ? argv[1] : "init";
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
