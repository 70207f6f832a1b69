// The whole program as a desktop session meets it: a logout's SIGTERM or a terminal's SIGINT
// ends it through its exit path with the running timer kept, both windows carry their icon in
// the sizes window managers draw, and a window shows the page's background from its first frame.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cache/database.h"
#include "cache/pending_writes.h"
#include "cache/startup.h"
#include "program_world.h"
#include "x_windows.h"

namespace quillo::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kStartedAt = 1'700'000'000'000;

std::filesystem::path database_of(const ProgramHome& home) {
  return home.home / ".local" / "share" / "com.hourlens.app" / "hourlens.db";
}

class SignalOnADisplay : public ::testing::TestWithParam<int> {};

TEST_P(SignalOnADisplay, ends_the_program_through_its_exit_path_keeping_the_running_timer) {
  if (!display_ready()) GTEST_SKIP() << "no display (run under xvfb-run)";
  const int signal = GetParam();
  fakes::FakeJira jira;
  jira.seed_issue(fakes::make_issue("10001", "A-1", "First"));
  jira.start();
  ProgramHome home(jira);
  const auto sent = std::make_shared<std::atomic<bool>>(false);
  std::chrono::steady_clock::time_point signalled;
  const int code = run_program([&](Driver& d) {
    ASSERT_TRUE(d.page_painted("main"));
    auto started = d.eval("main",
                          "return await window.__QUILLO_BRIDGE__.invoke('start_timer', "
                          "{ issueKey: 'A-1', issueId: '10001', startedAtMs: " +
                              std::to_string(kStartedAt) + " });");
    ASSERT_TRUE(started) << started.error();
    signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(::getpid(), signal), 0);
    sent->store(true);
    EXPECT_TRUE(wait_until([&] { return d.program_ended(); }, 10s)) << "the signal did not end the program";
  });
  ASSERT_TRUE(sent->load());
  EXPECT_EQ(code, 128 + signal);
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, 10s);

  // The timer row stays for the next start, and no worklog was made of it.
  auto db = cache::open_database(database_of(home));
  ASSERT_TRUE(db);
  const auto values = cache::load_startup_values(**db);
  ASSERT_TRUE(values.timer) << "the running timer was not kept";
  EXPECT_EQ(values.timer->started_at_ms, kStartedAt);
  EXPECT_EQ(values.timer->issue_key, "A-1");
  auto counts = cache::pending_write_counts(**db);
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->pending, 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalOnADisplay, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& row) { return row.param == SIGTERM ? "Term" : "Int"; });

std::string hex(std::uint32_t colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", colour);
  return text;
}

// The page's background in a fresh home: the default palette, light.
constexpr std::uint32_t kPageBackground = 0xf7f7ef;

TEST(WindowsOnADisplay, show_the_pages_background_from_the_first_frame_and_carry_their_icon_in_every_size) {
  if (!display_ready()) GTEST_SKIP() << "no display (run under xvfb-run)";
  fakes::FakeJira jira;
  jira.start();
  ProgramHome home(jira);
  const int code = run_program([&](Driver& d) {
    EndsProgramAtScopeExit ender{d.app()};
    auto main_window = [] {
      for (const auto& w : own_windows())
        if (w.title == "Quillo") return w.id;
      return 0UL;
    };
    unsigned long main = 0;
    ASSERT_TRUE(wait_until([&] { return (main = main_window()) != 0; }, 10s));
    // From the moment the window shows until its page has painted, a point of the window in the
    // page's background never shows anything else (black, GTK's grey, the web view's white).
    const int x = 600;
    const int y = 6;
    std::map<std::uint32_t, int> seen;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
      if (auto pixel = screen_pixel(main, x, y)) ++seen[*pixel];
      auto painted = d.eval("main", "return document.querySelector('[data-testid=app-shell]') !== null;");
      if (painted && *painted == true && seen.size() > 0) break;
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(d.page_painted("main"));
    const auto painted = screen_pixel(main, x, y);
    ASSERT_TRUE(painted);
    EXPECT_EQ(hex(*painted), hex(kPageBackground)) << "the point is not in the page's background";
    std::string colours;
    for (const auto& [colour, count] : seen) colours += hex(colour) + " x" + std::to_string(count) + " ";
    EXPECT_EQ(seen.size(), 1u) << colours;
    EXPECT_TRUE(seen.contains(kPageBackground)) << colours;

    // Both windows, the hidden popover too, carry the icon in the sizes window managers use.
    const std::vector<std::pair<unsigned long, unsigned long>> sizes = {
        {16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}};
    // (Without a tray host the indicator's fallback icon has a window of the same title.)
    for (const char* title : {"Quillo", "Quillo Popover"}) {
      std::string found;
      EXPECT_TRUE(wait_until(
          [&] {
            found.clear();
            for (auto w : own_windows()) {
              if (w.title != title) continue;
              std::sort(w.icon_sizes.begin(), w.icon_sizes.end());
              if (w.icon_sizes == sizes) return true;
              found += std::to_string(w.icon_sizes.size()) + " images; ";
            }
            return false;
          },
          5s))
          << title << ": " << found;
    }
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace quillo::testing
