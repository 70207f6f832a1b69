#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"
#include "platform/clock.h"

namespace quillo::testing {

using platform::Json;

// A clock that only moves when told to. Thread-safe.
class ManualClock final : public platform::Clock {
 public:
  explicit ManualClock(std::int64_t start_ms = 1'700'000'000'000) : now_(start_ms) {}
  std::int64_t now_ms() const override { return now_.load(); }
  void set(std::int64_t ms) { now_.store(ms); }
  void advance(std::int64_t ms) { now_.fetch_add(ms); }

 private:
  std::atomic<std::int64_t> now_;
};

// A sleeper that advances a manual clock instead of waiting, and records each wait.
class ManualSleeper final : public platform::Sleeper {
 public:
  explicit ManualSleeper(ManualClock& clock) : clock_(clock) {}
  void sleep_ms(std::int64_t ms) override;
  std::vector<std::int64_t> sleeps() const;

 private:
  ManualClock& clock_;
  mutable std::mutex mutex_;
  std::vector<std::int64_t> sleeps_;
};

struct RecordedEvent {
  std::string target;  // empty: every window
  std::string name;
  Json payload;  // keys sorted, for comparing with plain values
};

// Records what the core asks of the desktop side. Posted tasks wait until
// run_posted() runs them (the test plays the event-loop thread).
class RecordingBackend final : public platform::Backend {
 public:
  std::expected<void, std::string> emit(std::string_view event,
                                        const platform::OrderedJson& payload) override;
  std::expected<void, std::string> emit_to(std::string_view label, std::string_view event,
                                           const platform::OrderedJson& payload) override;
  std::expected<void, std::string> post_to_main(std::function<void()> task) override;

  std::vector<RecordedEvent> events() const;
  std::vector<std::string> event_names() const;
  std::size_t posted_count() const;
  // Runs every posted task (and those they post) in order; answers how many ran.
  std::size_t run_posted();
  void clear();
  // When set, post_to_main fails as a stopped event loop does.
  void set_loop_stopped(bool stopped) { loop_stopped_ = stopped; }
  // When set, emitting this event throws std::runtime_error instead, so that a
  // test can make whatever emits it end in an exception.
  void throw_on_emit(std::optional<std::string> event);

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
  std::deque<std::function<void()>> posted_;
  std::size_t posted_total_ = 0;
  std::atomic<bool> loop_stopped_ = false;
  std::optional<std::string> throwing_event_;
};

// Keeps spawned tasks until run_all() runs them on the calling thread, so a test
// decides when background work happens.
class QueueRunner final : public platform::TaskRunner {
 public:
  void spawn(std::function<void()> task) override;
  std::size_t spawned_count() const;
  // Runs queued tasks (and those they spawn) until none is left; answers how many ran.
  std::size_t run_all();

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  std::size_t spawned_total_ = 0;
};

// A JSON text of `levels` arrays nested in one another around `core`.
std::string nested_arrays(std::size_t levels, std::string_view core = "");

// The whole content of a file as bytes (empty when it cannot be read).
std::string read_file(const std::filesystem::path& path);

// How many write transactions an SQLite database file has committed: SQLite
// counts them in the file's header (a big-endian number at offset 24), whoever's
// connection made them.
std::uint32_t sqlite_commit_count(const std::filesystem::path& file);

// A file of the checkout or the build named by its path from the folder of the
// running test program: the build records such paths (quillo_test_paths), so
// that a compiled test is the same in every checkout of the project.
std::string from_test_folder(std::string_view relative);

// What glibc's allocator counts in this process: the bytes handed out and not
// yet freed (`in_use`), and the bytes it holds from the system (`held`: its
// arenas and its blocks mapped on their own). Empty where another allocator
// serves malloc (a sanitizer build).
struct HeapFigures {
  std::size_t in_use = 0;
  std::size_t held = 0;
};
std::optional<HeapFigures> heap_figures();

// A fresh temporary folder, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// An application handle wired to recording fakes and virtual time.
struct TestApp {
  TestApp();
  std::shared_ptr<ManualClock> clock;
  std::shared_ptr<ManualSleeper> sleeper;
  std::shared_ptr<RecordingBackend> backend;
  std::shared_ptr<QueueRunner> runner;
  platform::App app;
};

}  // namespace quillo::testing
