#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace quillo::testing {

// Every test program that links the test support starts with a folder of its
// own first on PATH whose `xdg-open` opens nothing: a test that makes the core
// open a URL must never start the machine's browser. The stand-in records its
// arguments only while a RecordingOpener names a file for them.
std::filesystem::path test_url_opener_folder();

// Collects what the stand-in opener is started with while it lives (one at a
// time per process: it sets the environment the opener reads, which children
// inherit).
class RecordingOpener {
 public:
  RecordingOpener();
  ~RecordingOpener();
  RecordingOpener(const RecordingOpener&) = delete;
  RecordingOpener& operator=(const RecordingOpener&) = delete;

  // Each start's argument list, oldest first.
  std::vector<std::vector<std::string>> calls() const;
  // Waits until at least `count` starts arrived (the opener is not waited for).
  std::vector<std::vector<std::string>> wait_for(
      std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

 private:
  TempDir dir_;
  std::filesystem::path log_;
};

}  // namespace quillo::testing
