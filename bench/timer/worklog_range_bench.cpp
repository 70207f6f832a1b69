// Answer time of `get_worklog_range` for one month holding 2,000 cached worklogs
// over 200 issues times the run's scale (QUILLO_BENCH_SCALE: 1x 2,000, 10x
// 20,000, 100x 200,000): offline from the cache, fast from the remembered issue
// list, and cold against a fake Jira that takes 20 ms per request; and the
// answer as the page gets it (the records and their JSON text) beside plain SQL
// and a streaming writer of the same rows, with the longest hold of the store's
// lock meanwhile. Background loads are queued and never run, so only the answer
// itself is measured.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>

#include "bench_size.h"
#include "cache/cache.h"
#include "commands/commands.h"
#include "fake_jira.h"
#include "jira/account.h"
#include "jira/jira.h"
#include "lock_probe.h"
#include "pair_ratios.h"
#include "platform/json_parse.h"
#include "platform/json_writer.h"
#include "platform/tray.h"
#include "sync/sync.h"
#include "test_support.h"
#include "timer/timer_state.h"

namespace {

using namespace quillo;

constexpr const char* kStart = "2024-03-01";
constexpr const char* kEnd = "2024-03-31";
constexpr int kIssues = 200;
const int kWorklogsPerIssue = 10 * quillo::bench::scale();
constexpr std::int64_t kMarch1 = 1709251200000;
constexpr std::int64_t kDayMs = 86'400'000;

struct World {
  testing::TempDir dir;
  testing::TempDir home;
  fakes::FakeJira jira;
  std::shared_ptr<testing::RecordingBackend> backend = std::make_shared<testing::RecordingBackend>();
  std::shared_ptr<testing::QueueRunner> runner = std::make_shared<testing::QueueRunner>();
  std::shared_ptr<cache::Database> db;
  std::shared_ptr<sync::Connectivity> connectivity = std::make_shared<sync::Connectivity>();
  std::shared_ptr<commands::RangeMemo> memo = std::make_shared<commands::RangeMemo>();
  platform::App app{platform::App::Parts{backend, runner, nullptr, nullptr}};

  World() {
    setenv("HOME", home.path().c_str(), 1);
    jira.start();
    if (!jira::save_jira_config(jira.base_url(), "bench@example.com", "token", std::nullopt, std::nullopt))
      std::abort();
    db = *cache::open_database(dir.path() / "hourlens.db");
    app.manage<cache::Database>(db);
    app.manage<timer::TimerState>(std::make_shared<timer::TimerState>());
    app.manage<sync::Connectivity>(connectivity);
    app.manage<jira::CurrentAccountId>(std::make_shared<jira::CurrentAccountId>());
    app.manage<sync::SyncPassFlag>(std::make_shared<sync::SyncPassFlag>());
    app.manage<commands::RangeMemo>(memo);
    app.manage<platform::TrayMenuHook>(std::make_shared<platform::TrayMenuHook>());

    std::vector<std::string> keys;
    for (int i = 0; i < kIssues; ++i) {
      const std::string id = std::to_string(10000 + i);
      const std::string key = "BEN-" + std::to_string(i);
      jira.seed_issue(fakes::make_issue(id, key, "Issue " + std::to_string(i)));
      keys.push_back(key);
      std::vector<cache::FetchedWorklog> rows;
      for (int w = 0; w < kWorklogsPerIssue; ++w) {
        const std::int64_t start = kMarch1 + (w * 3 % 30) * kDayMs + i * 60'000;
        rows.push_back(cache::FetchedWorklog{key + "-w" + std::to_string(w), id, key, "acc-1", start, 1800,
                                             "work " + std::to_string(w)});
      }
      if (!cache::replace_synced_worklogs(*db, id, rows)) std::abort();
    }
    jira.set_search_result(keys);
    if (!cache::mark_range_covered(*db, kStart, kEnd)) std::abort();
    jira.set_latency(std::chrono::milliseconds(20));
  }

  void set_online(bool online) {
    std::lock_guard lock(connectivity->mutex);
    connectivity->online = online;
  }

  std::size_t run(bool force) {
    const auto [from, to] = jira::date_range_to_ms(kStart, kEnd);
    auto answer = commands::get_worklog_range(app, kStart, kEnd, from, to, force);
    if (!answer) std::abort();
    return answer->entries.size();
  }
};

World& world() {
  static World instance;
  return instance;
}

void BM_range_offline_from_cache(benchmark::State& state) {
  auto& w = world();
  w.set_online(false);
  for (auto _ : state) benchmark::DoNotOptimize(w.run(false));
  state.counters["entries"] = static_cast<double>(w.run(false));
}

void BM_range_fast_from_remembered_list(benchmark::State& state) {
  auto& w = world();
  w.set_online(true);
  w.memo->clear();
  w.run(true);  // remembers the list
  for (auto _ : state) benchmark::DoNotOptimize(w.run(false));
  state.counters["entries"] = static_cast<double>(w.run(false));
}

void BM_range_cold_against_jira_20ms(benchmark::State& state) {
  auto& w = world();
  w.set_online(true);
  for (auto _ : state) benchmark::DoNotOptimize(w.run(true));
  state.counters["requests_per_answer"] = 2;  // 200 issues in pages of 100
}

// The plain SQL that reads the same rows as the month from the cache: the
// month's worklogs and their issues, every column read, on a connection of its
// own to the same file with each statement prepared per call as the store does.
class PlainSql {
 public:
  explicit PlainSql(const std::filesystem::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK)
      std::abort();
  }
  ~PlainSql() { sqlite3_close_v2(db_); }
  PlainSql(const PlainSql&) = delete;
  PlainSql& operator=(const PlainSql&) = delete;

  // The same rows written as the answer's JSON straight from the statements
  // (every column, texts escaped, a key per column): the streaming writer's floor.
  std::size_t write_month(std::int64_t from, std::int64_t to, std::string& out) {
    out.clear();
    out += "{\"issues\":[";
    std::size_t rows = write_all(kIssueRows, from, to, out);
    out += "],\"entries\":[";
    rows += write_all(kWorklogRows, from, to, out);
    out += "],\"partial\":false,\"fromCache\":true,\"offlineUncached\":false,\"revalidating\":false}";
    return rows;
  }

  // Rows read (worklogs and issues).
  std::size_t read_month(std::int64_t from, std::int64_t to) {
    return read_all(kWorklogRows, from, to) + read_all(kIssueRows, from, to);
  }

 private:
  static constexpr const char* kWorklogRows =
      "SELECT worklog_id, client_id, issue_id, issue_key, author_account_id, started_at_ms, "
      "duration_sec, comment, updated_at_ms, sync_state FROM worklogs WHERE started_at_ms >= ?1 AND "
      "started_at_ms <= ?2 AND sync_state != 'pending_delete' ORDER BY started_at_ms DESC";
  static constexpr const char* kIssueRows =
      "SELECT issue_key, issue_id, summary, updated_at, status_category, issue_type, time_spent, "
      "aggregate_time_spent, time_original_estimate, time_estimate, epic_key, epic_summary FROM issues "
      "WHERE issue_key IN (SELECT DISTINCT issue_key FROM worklogs WHERE started_at_ms >= ?1 AND "
      "started_at_ms <= ?2 AND sync_state != 'pending_delete')";

  std::size_t write_all(const char* sql, std::int64_t from, std::int64_t to, std::string& out) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) std::abort();
    sqlite3_bind_int64(statement, 1, from);
    sqlite3_bind_int64(statement, 2, to);
    std::size_t rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      if (rows++ > 0) out += ',';
      out += '{';
      for (int column = 0; column < sqlite3_column_count(statement); ++column) {
        if (column > 0) out += ',';
        platform::append_json_string(out, sqlite3_column_name(statement, column));
        out += ':';
        if (sqlite3_column_type(statement, column) == SQLITE_INTEGER) {
          platform::append_json_number(out,
                                       static_cast<std::uint64_t>(sqlite3_column_int64(statement, column)));
        } else if (const auto* bytes = sqlite3_column_text(statement, column)) {
          platform::append_json_string(
              out, std::string_view(reinterpret_cast<const char*>(bytes),
                                    static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
        } else {
          out += "null";
        }
      }
      out += '}';
    }
    sqlite3_finalize(statement);
    return rows;
  }

  std::size_t read_all(const char* sql, std::int64_t from, std::int64_t to) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) std::abort();
    sqlite3_bind_int64(statement, 1, from);
    sqlite3_bind_int64(statement, 2, to);
    std::size_t rows = 0;
    std::string text;
    std::int64_t number = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      ++rows;
      for (int column = 0; column < sqlite3_column_count(statement); ++column) {
        if (sqlite3_column_type(statement, column) == SQLITE_INTEGER) {
          number += sqlite3_column_int64(statement, column);
        } else if (const auto* bytes = sqlite3_column_text(statement, column)) {
          text.assign(reinterpret_cast<const char*>(bytes),
                      static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
        }
      }
    }
    sqlite3_finalize(statement);
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(number);
    return rows;
  }

  sqlite3* db_ = nullptr;
};

// This thread's processor time in ms: unlike the clock on the wall it does not
// count the time the thread waited for a core, which on a shared machine
// falls on either side of a pair at random.
double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The month from the cache beside the plain SQL that reads its rows, taken in
// pairs one right after the other (which goes first alternates), so that both
// see the same machine; the figure is the spread of the pairs' ratios, by the
// wall clock and by the thread's processor time.
void BM_range_from_cache_beside_plain_sql(benchmark::State& state) {
  auto& w = world();
  w.set_online(false);
  PlainSql plain(w.dir.path() / "hourlens.db");
  const auto [from, to] = jira::date_range_to_ms(kStart, kEnd);
  bench::PairRatios wall;
  bench::PairRatios cpu;
  std::size_t rows = 0;
  bool cache_first = true;
  struct Taken {
    double wall_ms;
    double cpu_ms;
  };
  auto time_of = [](auto&& work) {
    const auto began = std::chrono::steady_clock::now();
    const double cpu_began = thread_cpu_ms();
    work();
    const double cpu_ms = thread_cpu_ms() - cpu_began;
    return Taken{std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count(),
                 cpu_ms};
  };
  for (auto _ : state) {
    auto cache_side = [&] { benchmark::DoNotOptimize(w.run(false)); };
    auto plain_side = [&] { rows = plain.read_month(from, to); };
    Taken cache_taken{};
    Taken plain_taken{};
    if (cache_first) {
      cache_taken = time_of(cache_side);
      plain_taken = time_of(plain_side);
    } else {
      plain_taken = time_of(plain_side);
      cache_taken = time_of(cache_side);
    }
    cache_first = !cache_first;
    wall.add(cache_taken.wall_ms, plain_taken.wall_ms);
    cpu.add(cache_taken.cpu_ms, plain_taken.cpu_ms);
  }
  wall.report(state, "ratio");
  cpu.report(state, "cpu_ratio");
  wall.print("month from the cache / its plain SQL, wall clock", 1.5);
  cpu.print("month from the cache / its plain SQL, processor time", 1.5);
  state.counters["rows"] = static_cast<double>(rows);
}

// The answer as the page gets it, in pairs (which goes first alternates): the
// month from the cache and its JSON text as the bridge sends it, beside the plain
// SQL of the same rows written by a streaming writer straight from the
// statements (aim <= 1.5x); the JSON alone, as the written text beside the tree
// of values and its dump it replaced; and the longest hold of the store's lock
// during the answers (aim <= 50 ms).
void BM_month_answer_as_sent(benchmark::State& state) {
  auto& w = world();
  w.set_online(false);
  PlainSql plain(w.dir.path() / "hourlens.db");
  const auto [from, to] = jira::date_range_to_ms(kStart, kEnd);
  bench::PairRatios answer_pairs;
  bench::PairRatios json_pairs;
  std::string text;
  std::string plain_text;
  bool route_first = true;
  double longest_hold_ms = 0;
  auto ms_of = [](auto&& work) {
    const auto began = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  };
  for (auto _ : state) {
    commands::WorklogRangeResult records;
    auto route = [&] {
      bench::LockProbe probe(*w.db);
      const auto [start_ms, end_ms] = jira::date_range_to_ms(kStart, kEnd);
      auto answer = commands::get_worklog_range(w.app, kStart, kEnd, start_ms, end_ms, false);
      if (!answer) std::abort();
      text = platform::answer_text("ok", platform::written_json(commands::write_json(*answer)));
      records = std::move(*answer);
      probe.stop();
      longest_hold_ms = std::max(longest_hold_ms, probe.max_wait_ms());
    };
    auto baseline = [&] { benchmark::DoNotOptimize(plain.write_month(from, to, plain_text)); };
    // Times both sides (the product first on alternate rounds) and keeps the pair.
    auto pair = [&](bench::PairRatios& pairs, auto&& product, auto&& base) {
      double product_ms = 0;
      double base_ms = 0;
      if (route_first) {
        product_ms = ms_of(product);
        base_ms = ms_of(base);
      } else {
        base_ms = ms_of(base);
        product_ms = ms_of(product);
      }
      pairs.add(product_ms, base_ms);
    };
    pair(answer_pairs, route, baseline);
    // The JSON step alone: the writer beside the tree and its dump, on the same records.
    pair(
        json_pairs, [&] { benchmark::DoNotOptimize(commands::write_json(records)); },
        [&] { benchmark::DoNotOptimize(platform::json_text(commands::to_json(records))); });
    route_first = !route_first;
  }
  answer_pairs.report(state, "ratio");
  json_pairs.report(state, "json_ratio");
  state.counters["answer_mib"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  state.counters["max_lock_hold_ms"] = longest_hold_ms;
  const std::string size = std::to_string(kIssues * kWorklogsPerIssue) + " worklogs";
  answer_pairs.print("month (" + size + ") as sent / plain SQL + streaming writer", 1.5);
  json_pairs.print("month (" + size + ") JSON: written text / tree of values + dump", 1.0);
  std::printf("month (%s): longest hold of the store's lock during the answers %.1f ms (aim <= 50 ms)\n",
              size.c_str(), longest_hold_ms);
}

// stderr carries one diagnostic line per answer; keep the report readable.
BENCHMARK(BM_range_offline_from_cache)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_range_from_cache_beside_plain_sql)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(quillo::bench::scale() >= 100  ? 5
                 : quillo::bench::scale() >= 10 ? 30
                                                : 200);
BENCHMARK(BM_month_answer_as_sent)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(quillo::bench::scale() >= 100  ? 5
                 : quillo::bench::scale() >= 10 ? 15
                                                : 30);
BENCHMARK(BM_range_fast_from_remembered_list)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_range_cold_against_jira_20ms)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
