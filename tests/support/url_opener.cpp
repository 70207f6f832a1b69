#include "url_opener.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace quillo::testing {

namespace {

constexpr const char* kLogVariable = "QUILLO_TEST_OPENED_URLS";

// One line per start: the argument count, then each argument after a tab. The line is made
// in a file of its own and appended in one write, so that openers started side by side never
// mix their lines.
constexpr const char* kOpenerScript =
    "#!/bin/sh\n"
    "[ -n \"$QUILLO_TEST_OPENED_URLS\" ] || exit 0\n"
    "line=\"$QUILLO_TEST_OPENED_URLS.$$\"\n"
    "{ printf '%s' \"$#\"; for a in \"$@\"; do printf '\\t%s' \"$a\"; done; printf '\\n'; } > \"$line\"\n"
    "cat \"$line\" >> \"$QUILLO_TEST_OPENED_URLS\"\n"
    "rm -f \"$line\"\n";

// Made before main() runs, removed when the program ends.
class StandInOpener {
 public:
  StandInOpener() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillo-test-opener-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    const auto script = folder_ / "xdg-open";
    std::ofstream(script) << kOpenerScript;
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const char* path = ::getenv("PATH");
    const std::string joined = folder_.string() + ":" + (path ? path : "/usr/bin:/bin");
    ::setenv("PATH", joined.c_str(), 1);
    ::unsetenv(kLogVariable);
  }
  ~StandInOpener() {
    // Only the process that made it removes it (a forked child ends here too).
    if (::getpid() != owner_) return;
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  StandInOpener(const StandInOpener&) = delete;
  StandInOpener& operator=(const StandInOpener&) = delete;
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  pid_t owner_ = ::getpid();
};

const StandInOpener& stand_in() {
  static const StandInOpener opener;
  return opener;
}

// Before any test (and any thread) runs.
[[maybe_unused]] const bool installed = (stand_in(), true);

}  // namespace

std::filesystem::path test_url_opener_folder() { return stand_in().folder(); }

RecordingOpener::RecordingOpener() : log_(dir_.path() / "opened.txt") {
  (void)stand_in();
  ::setenv(kLogVariable, log_.c_str(), 1);
}

RecordingOpener::~RecordingOpener() { ::unsetenv(kLogVariable); }

std::vector<std::vector<std::string>> RecordingOpener::calls() const {
  std::vector<std::vector<std::string>> calls;
  std::ifstream in(log_);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::stringstream parts(line);
    for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
    if (fields.empty()) continue;
    calls.emplace_back(fields.begin() + 1, fields.end());
  }
  return calls;
}

std::vector<std::vector<std::string>> RecordingOpener::wait_for(std::size_t count,
                                                                std::chrono::milliseconds limit) const {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto seen = calls();
    if (seen.size() >= count || std::chrono::steady_clock::now() > end) return seen;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace quillo::testing
