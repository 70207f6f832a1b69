// The issue-cache commands over 50,000 cached issues, each beside the plain SQL
// of the same query on the same file in the same run; and the round trip of
// get_timer_state through the dispatcher while a 5,000-issue refresh runs
// against the fake Jira at 20 ms per request. Prints p50 and p99 and the ratios.
#include <fmt/format.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cache/cache.h"
#include "commands/issue_cache.h"
#include "commands/states.h"
#include "fake_jira.h"
#include "jira/jira.h"
#include "shell/dispatcher.h"
#include "test_support.h"
#include "timer/timer_state.h"

namespace quillo {
namespace {

using Clock = std::chrono::steady_clock;

// Times in microseconds, each taken from a sorted list of samples and not averaged, so a single
// slow run can't shift the median.
struct Figures {
  double p50_us = 0;
  double p99_us = 0;
};

// Times each call of `body` on its own, sorts the samples and picks by position: 200 runs give p50
// at index 100 and p99 at index 198, while 50 runs give index 49, the slowest sample. `runs` must
// be at least 1, because an empty list has no element to pick.
Figures measure(int runs, const std::function<void()>& body) {
  std::vector<double> us;
  us.reserve(static_cast<std::size_t>(runs));
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    body();
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)]};
}

// Each ratio is the command's time over the baseline's, so 2.00 means the command took twice as
// long as the plain SQL.
void print(const char* name, const Figures& command, const Figures& baseline) {
  std::printf("%-32s p50 %9.1f us (sql %9.1f us, ratio %.2f)  p99 %9.1f us (sql %9.1f us, ratio %.2f)\n",
              name, command.p50_us, baseline.p50_us, command.p50_us / baseline.p50_us, command.p99_us,
              baseline.p99_us, command.p99_us / baseline.p99_us);
}

// Steps the plain statement to its end, reading every column as the store does.
void plain_query(sqlite3* handle, const char* sql, const std::vector<std::string>& texts, int limit) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr) != SQLITE_OK) throw std::runtime_error(sql);
  // Texts take parameters ?1 onwards and the limit takes the next one. With no texts the limit is
  // ?1, as the recent list's statement expects; a limit of 0 binds nothing.
  int index = 1;
  for (const auto& text : texts)
    sqlite3_bind_text(statement, index++, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  if (limit > 0) sqlite3_bind_int(statement, index, limit);
  std::size_t bytes = 0;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(statement); ++c) {
      // A NULL column comes back as a null pointer, which must not reach the std::string
      // constructor.
      const unsigned char* value = sqlite3_column_text(statement, c);
      if (value != nullptr) bytes += std::string(reinterpret_cast<const char*>(value)).size();
    }
  }
  sqlite3_finalize(statement);
  // Gives the byte count a visible use, so that the compiler can't drop the column copies as dead
  // work.
  if (bytes == static_cast<std::size_t>(-1)) std::puts("");
}

int run() {
  testing::TempDir dir;
  testing::TempDir home;
  // Set before this function starts its refresh thread, since changing the environment is not safe
  // while other threads read it. Lookups through HOME now land in the temporary folder.
  setenv("HOME", home.path().c_str(), 1);
  auto opened = cache::open_database(dir.path() / "hourlens.db");
  if (!opened) throw std::runtime_error(cache::to_string(opened.error()));
  auto db = *opened;
  std::vector<cache::IssueCacheRow> rows;
  for (int i = 0; i < 50'000; ++i) {
    cache::IssueCacheRow row;
    row.issue_key = "ABC-" + std::to_string(i);
    row.issue_id = std::to_string(100000 + i);
    row.summary = "Summary of issue number " + std::to_string(i) + " about the release";
    row.status_category = "indeterminate";
    rows.push_back(std::move(row));
  }
  if (!cache::upsert_issues(*db, rows)) throw std::runtime_error("seeding failed");
  // Marks every seventh issue as recently logged, from id 100000 (ABC-0) to 101393 (ABC-1393), all
  // of them among the seeded rows.
  for (int i = 0; i < 200; ++i) (void)cache::add_recent_worklog(*db, std::to_string(100000 + i * 7));

  testing::TestApp t;
  t.app.manage<cache::Database>(db);
  // The baseline reads the same file through a read-only connection of its own, so its queries
  // don't pass through the store's connection or its lock.
  sqlite3* plain = nullptr;
  sqlite3_open_v2((dir.path() / "hourlens.db").c_str(), &plain, SQLITE_OPEN_READONLY, nullptr);

  const int runs = 200;
  // The patterns begin with %, so an ordinary index can't narrow the match. "release" is in every
  // summary and fills the limit of 100. "ABC-4999" matches 11 keys, ABC-4999 and ABC-49990 to
  // ABC-49999, so the limit never ends that search early.
  const std::string search_sql =
      "SELECT issue_key, issue_id, summary, updated_at, status_category, issue_type, time_spent, "
      "aggregate_time_spent, time_original_estimate, time_estimate, epic_key, epic_summary FROM issues WHERE "
      "issue_key LIKE ?1 OR summary LIKE ?2 ORDER BY updated_at DESC LIMIT 100";
  print("search_issues_cache \"release\"",
        measure(runs, [&] { (void)commands::search_issues_cache(t.app, "release"); }), measure(runs, [&] {
          plain_query(plain, search_sql.c_str(), {"%release%", "%release%"}, 0);
        }));
  print("search_issues_cache \"ABC-4999\"",
        measure(runs, [&] { (void)commands::search_issues_cache(t.app, "ABC-4999"); }), measure(runs, [&] {
          plain_query(plain, search_sql.c_str(), {"%ABC-4999%", "%ABC-4999%"}, 0);
        }));
  // The command reads the recent list, then its cached issues in one statement; so does the baseline.
  const char* recent_sql =
      "SELECT issue_key, issue_id, summary, MAX(logged_at) AS t FROM recent_worklogs GROUP BY issue_key "
      "ORDER BY t "
      "DESC LIMIT ?1";
  const std::string by_keys_sql =
      "SELECT issue_key, issue_id, summary, updated_at, status_category, issue_type, time_spent, "
      "aggregate_time_spent, time_original_estimate, time_estimate, epic_key, epic_summary FROM issues WHERE "
      "issue_key IN (SELECT value FROM json_each(?1))";
  // Builds one JSON array, ["ABC-0","ABC-7",...,"ABC-343"], so that 50 keys travel as a single
  // bound text which json_each turns back into rows. Only the first key goes without a comma.
  std::string recent_keys = "[";
  for (int i = 0; i < 50; ++i) recent_keys += (i ? ",\"ABC-" : "\"ABC-") + std::to_string(i * 7) + "\"";
  recent_keys += "]";
  print("get_recent_issues 50", measure(runs, [&] { (void)commands::get_recent_issues(t.app, 50u); }),
        measure(runs, [&] {
          plain_query(plain, recent_sql, {}, 50);
          plain_query(plain, by_keys_sql.c_str(), {recent_keys}, 0);
        }));
  // Closing works here because plain_query finalizes each statement it has stepped; SQLite refuses
  // to close a connection with statements left open.
  sqlite3_close(plain);

  // get_timer_state while a refresh of 5,000 issues runs at 20 ms per request.
  fakes::FakeJira jira;
  jira.start();
  for (int i = 0; i < 5'000; ++i)
    jira.seed_issue(fakes::make_issue(std::to_string(200000 + i), "RF-" + std::to_string(i), "s"));
  jira.set_latency(std::chrono::milliseconds(20));
  if (!jira::save_jira_config(jira.base_url(), "u@example.com", "tok", std::nullopt, std::nullopt))
    throw std::runtime_error("config");
  // The refresh and the timer calls share this app, which manages the already seeded database
  // along with a new timer state and sync status.
  platform::App app(platform::App::Parts{t.backend, t.runner, nullptr, nullptr});
  app.manage<cache::Database>(db);
  app.manage(std::make_shared<timer::TimerState>());
  app.manage(std::make_shared<commands::SyncStatus>());
  // A sample covers building the call and the reply as well as the handler up to its return. The
  // answer itself is thrown away.
  auto timer_call = [&] {
    desktop::Invocation call{app, "main", "get_timer_state", platform::Json::object(), {}};
    desktop::Reply reply([](desktop::Answer) {});
    (void)shell::invoke_handler(call, reply);
  };
  // Taken before the refresh thread exists, so that it shows the dispatcher without that load.
  const Figures idle = measure(2'000, timer_call);
  std::atomic<bool> done = false;
  std::thread refresh([&] {
    (void)commands::refresh_cache(
        app, [](const commands::RefreshProgress&) {}, std::nullopt);
    done = true;
  });
  // Holds one figure per batch of 50 calls, the slowest of that batch, and only this thread
  // touches it.
  std::vector<double> busy_us;
  while (!done) {
    const Figures one = measure(50, timer_call);
    busy_us.push_back(one.p99_us);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  refresh.join();
  std::sort(busy_us.begin(), busy_us.end());
  // If the refresh ends before the first batch there are no figures, and 0 is printed. Otherwise
  // 300 batches, say, would give index 297.
  const double busy_p99 = busy_us.empty() ? 0 : busy_us[busy_us.size() * 99 / 100];
  std::printf(
      "get_timer_state during refresh   p99 %9.1f us (idle p99 %9.1f us, ratio %.2f; aim under 20 ms)\n",
      busy_p99, idle.p99_us, busy_p99 / idle.p99_us);
  jira.stop();
  return 0;
}

}  // namespace
}  // namespace quillo

int main() {
  // Catching here also unwinds run(), so its temporary folders' destructors run before the process
  // exits with 1.
  try {
    return quillo::run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
  }
}
