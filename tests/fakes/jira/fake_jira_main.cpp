// fake_jira: the fake Jira as a program, for the front end's and end-to-end tests.
//
//   fake_jira [--port N] [--seed FILE.json] [--latency-ms N] [--ignore-stdin]
//
// Prints "fake-jira: http://127.0.0.1:PORT" (flushed) once it accepts connections
// and runs until killed or until its standard input closes. A shell starts
// background jobs with stdin from /dev/null: pass --ignore-stdin there, and the
// fake runs until it is killed. State and faults are
// driven through the /_fake/... control routes described in fake_jira.h.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "fake_jira.h"

int main(int argc, char** argv) {
  std::uint16_t port = 0;
  std::string seed_file;
  long latency_ms = 0;
  bool ignore_stdin = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "fake-jira: " << arg << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--port") {
      const auto text = value();
      char* end = nullptr;
      const long n = std::strtol(text.c_str(), &end, 10);
      if (end == text.c_str() || *end != '\0' || n < 0 || n > 65535) {
        std::cerr << "fake-jira: bad port " << text << "\n";
        return 2;
      }
      port = static_cast<std::uint16_t>(n);
    } else if (arg == "--seed") {
      seed_file = value();
    } else if (arg == "--ignore-stdin") {
      ignore_stdin = true;
    } else if (arg == "--latency-ms") {
      latency_ms = std::strtol(value().c_str(), nullptr, 10);
    } else {
      std::cerr << "usage: fake_jira [--port N] [--seed FILE.json] [--latency-ms N] [--ignore-stdin]\n";
      return 2;
    }
  }
  try {
    quillo::fakes::FakeJira fake;
    if (!seed_file.empty()) {
      std::ifstream in(seed_file);
      if (!in) {
        std::cerr << "fake-jira: cannot read " << seed_file << "\n";
        return 2;
      }
      fake.load_seed(nlohmann::json::parse(in));
    }
    fake.set_latency(std::chrono::milliseconds{latency_ms});
    fake.enable_control_routes();
    fake.start(port);
    std::cout << "fake-jira: " << fake.base_url() << std::endl;
    if (ignore_stdin) {
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    // Runs until stdin closes (or the process is killed).
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    fake.stop();
  } catch (const std::exception& e) {
    std::cerr << "fake-jira: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
