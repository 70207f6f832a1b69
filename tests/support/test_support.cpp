/*
 * Supplies the fakes that stand in for the desktop side, background work and waiting, along with
 * helpers for files, heap figures and temporary folders. Tasks handed to RecordingBackend or
 * QueueRunner only queue up until a test calls run_posted or run_all, which run them on the
 * calling thread. The fakes guard their lists with a mutex and hand out copies, so a test can read
 * them while other threads add to them. TestApp wires the fakes into one app and keeps pointers to
 * them for inspection.
 */
#include "test_support.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// A sanitizer brings its own allocator: glibc's figures would not move.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUILLO_GLIBC_HEAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
// The check sits in a nested #if because a compiler without __has_feature could not parse it on
// the #elif line. When no sanitizer is found the macro stays undefined and the next block decides.
#define QUILLO_GLIBC_HEAP 0
#endif
#endif
#if !defined(QUILLO_GLIBC_HEAP) && defined(__GLIBC__)
#define QUILLO_GLIBC_HEAP 1
#elif !defined(QUILLO_GLIBC_HEAP)
#define QUILLO_GLIBC_HEAP 0
#endif

namespace quillo::testing {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::uint32_t sqlite_commit_count(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // 28 bytes reach just past the four-byte counter at offset 24. They start as zeros, so a missing
  // or empty file counts as 0.
  unsigned char bytes[28] = {};
  in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
  // Each byte is widened before the shift, as a plain byte would become a signed int and 0x80 or
  // more would not fit after moving 24 bits. Bytes 0, 0, 1, 2 give 258.
  return (std::uint32_t{bytes[24]} << 24) | (std::uint32_t{bytes[25]} << 16) |
         (std::uint32_t{bytes[26]} << 8) | std::uint32_t{bytes[27]};
}

std::string from_test_folder(std::string_view relative) {
  static const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  return (folder / relative).lexically_normal().string();
}

std::optional<HeapFigures> heap_figures() {
#if QUILLO_GLIBC_HEAP
  const struct mallinfo2 info = ::mallinfo2();
  // Blocks mapped on their own are in neither arena figure, so they are added to both: 3000 used
  // of an 8000 arena plus 5000 mapped gives 8000 in use and 13000 held.
  return HeapFigures{info.uordblks + info.hblkhd, info.arena + info.hblkhd};
#else
  return std::nullopt;
#endif
}

void ManualSleeper::sleep_ms(std::int64_t ms) {
  {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(ms);
  }
  // Zero and negative waits are recorded but never move the clock, so it cannot run backwards.
  if (ms > 0) clock_.advance(ms);
}

std::vector<std::int64_t> ManualSleeper::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

std::expected<void, std::string> RecordingBackend::emit(std::string_view event,
                                                        const platform::OrderedJson& payload) {
  std::lock_guard lock(mutex_);
  // Thrown before the event is recorded, so a failed emit leaves no trace in events(). Only emit
  // looks at this setting; emit_to does not.
  if (throwing_event_ == event) throw std::runtime_error("emit of " + std::string(event) + " failed");
  events_.push_back({"", std::string(event), payload});
  return {};
}

void RecordingBackend::throw_on_emit(std::optional<std::string> event) {
  std::lock_guard lock(mutex_);
  throwing_event_ = std::move(event);
}

std::expected<void, std::string> RecordingBackend::emit_to(std::string_view label, std::string_view event,
                                                           const platform::OrderedJson& payload) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(label), std::string(event), payload});
  return {};
}

std::expected<void, std::string> RecordingBackend::post_to_main(std::function<void()> task) {
  if (loop_stopped_) return std::unexpected(std::string("event loop stopped"));
  std::lock_guard lock(mutex_);
  posted_.push_back(std::move(task));
  ++posted_total_;
  return {};
}

std::vector<RecordedEvent> RecordingBackend::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> RecordingBackend::event_names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& e : events_) names.push_back(e.name);
  return names;
}

std::size_t RecordingBackend::posted_count() const {
  std::lock_guard lock(mutex_);
  return posted_total_;
}

std::size_t RecordingBackend::run_posted() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (posted_.empty()) return ran;
      task = std::move(posted_.front());
      posted_.pop_front();
    }
    // Run with the lock released, because a task may post another and post_to_main takes the same
    // mutex. The new task joins the queue and is run and counted too.
    task();
    ++ran;
  }
}

// Drops waiting tasks without running them and restarts the count, but keeps the stopped-loop and
// throwing-event settings.
void RecordingBackend::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
  posted_.clear();
  posted_total_ = 0;
}

void QueueRunner::spawn(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  ++spawned_total_;
}

std::size_t QueueRunner::spawned_count() const {
  std::lock_guard lock(mutex_);
  return spawned_total_;
}

std::size_t QueueRunner::run_all() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return ran;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    ++ran;
  }
}

TempDir::TempDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (int i = 0; i < 100; ++i) {
    auto candidate = base / ("quillo-test-" + std::to_string(rd()));
    // Answers false when the folder already exists, so a name clash tries another number. The
    // folder kept is thus one made here, which matters because the destructor deletes all of it.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

TestApp::TestApp()
    : clock(std::make_shared<ManualClock>()),
      sleeper(std::make_shared<ManualSleeper>(*clock)),
      backend(std::make_shared<RecordingBackend>()),
      runner(std::make_shared<QueueRunner>()),
      app(platform::App::Parts{backend, runner, clock, sleeper}) {}

std::string nested_arrays(std::size_t levels, std::string_view core) {
  // Three levels around "1" give [[[1]]]; two with an empty core give [[]].
  std::string text(levels, '[');
  text += core;
  text.append(levels, ']');
  return text;
}

}  // namespace quillo::testing
