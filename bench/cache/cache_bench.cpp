// Costs of the local store on a real database file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_size.h"
#include "cache/cache.h"
#include "lock_probe.h"
#include "pair_ratios.h"

namespace quillo::cache {
namespace {

// A database file in a fresh temporary folder, removed afterwards.
class BenchStore {
 public:
  BenchStore() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillo-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    auto opened = open_database(dir_ / "hourlens.db");
    if (!opened) throw std::runtime_error(to_string(opened.error()));
    db_ = std::move(*opened);
  }
  ~BenchStore() {
    db_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Database& db() { return *db_; }

 private:
  std::filesystem::path dir_;
  std::shared_ptr<Database> db_;
};

// The searched texts: one every row holds, one in about a tenth of them, one in few.
std::string query_of(std::int64_t which) {
  switch (which) {
    case 0:
      return "release";
    case 1:
      return "number 4";
    default:
      return "ABC-99";
  }
}

IssueCacheRow issue(int i) {
  IssueCacheRow row;
  row.issue_key = "ABC-" + std::to_string(i);
  row.issue_id = std::to_string(10000 + i);
  row.summary = "Summary of issue number " + std::to_string(i) + " about the release";
  row.status_category = i % 3 == 0 ? "done" : "indeterminate";
  row.priority_order = i % 5;
  row.assignee_account_id = "acc";
  row.time_spent = i * 60;
  return row;
}

void BM_UpsertIssues(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  BenchStore store;
  int round = 0;
  for (auto _ : state) {
    // Each round writes new keys, so every upsert inserts a row.
    for (int i = 0; i < count; ++i) {
      if (!upsert_issue(store.db(), issue(round * count + i))) state.SkipWithError("upsert failed");
    }
    ++round;
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_UpsertIssues)->Arg(10'000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_UpsertIssuesBatch(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  BenchStore store;
  std::vector<IssueCacheRow> rows;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    rows.clear();
    for (int i = 0; i < count; ++i) rows.push_back(issue(round * count + i));
    ++round;
    state.ResumeTiming();
    if (!upsert_issues(store.db(), rows)) state.SkipWithError("upsert failed");
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_UpsertIssuesBatch)->Arg(10'000)->Unit(benchmark::kMillisecond);

// The search over 1,000 cached issues times the run's scale (1x / 10x / 100x),
// beside the statement it ran before it had an index (every row read, sorted
// by time: NOT INDEXED keeps it from the time index it has now): pairs of the two, which goes first
// alternating, on the same file. The aim is a frame (16 ms) at every size, since the command answers on the
// event loop.
void BM_SearchCachedIssues(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  BenchStore store;
  {
    auto connection = store.db().lock();
    auto filled = connection->execute(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(count - 1) +
        ") INSERT INTO issues (issue_key, issue_id, summary, updated_at) "
        "SELECT 'ABC-' || i, 10000 + i, 'Summary of issue number ' || i || ' about the release', i FROM n");
    if (!filled) state.SkipWithError(to_string(filled.error()).c_str());
  }
  // The fill is one statement outside the store's writers, which apply the search index's queue
  // themselves: one search untimed applies it here.
  if (!search_cached_issues(store.db(), "")) state.SkipWithError("search failed");
  const std::string query = query_of(state.range(1));
  const std::string pattern = "%" + query + "%";
  auto whole_table = [&] {
    auto connection = store.db().lock();
    auto statement = connection->prepare(
        "SELECT issue_key, issue_id, summary, updated_at, status_category, issue_type, time_spent, "
        "aggregate_time_spent, time_original_estimate, time_estimate, epic_key, epic_summary FROM issues "
        "NOT INDEXED WHERE issue_key LIKE ?1 OR summary LIKE ?2 ORDER BY updated_at DESC LIMIT 100");
    statement->bind_all(pattern, pattern);
    std::size_t rows = 0;
    while (statement->step().value_or(false)) {
      benchmark::DoNotOptimize(statement->text(2));
      ++rows;
    }
    return rows;
  };
  bench::PairRatios pairs;
  std::vector<double> search_ms;
  std::vector<double> plain_ms;
  bool search_first = true;
  for (auto _ : state) {
    double search = 0;
    double plain = 0;
    auto time_search = [&] {
      const auto began = std::chrono::steady_clock::now();
      auto found = search_cached_issues(store.db(), query);
      search = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
      if (!found) state.SkipWithError("search failed");
      benchmark::DoNotOptimize(found);
    };
    auto time_plain = [&] {
      const auto began = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(whole_table());
      plain = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    };
    if (search_first) {
      time_search();
      time_plain();
    } else {
      time_plain();
      time_search();
    }
    search_first = !search_first;
    pairs.add(search, plain);
    search_ms.push_back(search);
    plain_ms.push_back(plain);
  }
  std::sort(search_ms.begin(), search_ms.end());
  std::sort(plain_ms.begin(), plain_ms.end());
  state.counters["search_ms_median"] = search_ms[search_ms.size() / 2];
  state.counters["search_ms_max"] = search_ms.back();
  pairs.report(state, "ratio");
  char title[256];
  std::snprintf(title, sizeof title,
                "search \"%s\" over %d issues: search / whole-table read (search ms min/median/max "
                "%.2f / %.2f / %.2f, aim <= 16 ms; whole-table read ms %.2f / %.2f / %.2f)",
                query.c_str(), count, search_ms.front(), search_ms[search_ms.size() / 2], search_ms.back(),
                plain_ms.front(), plain_ms[plain_ms.size() / 2], plain_ms.back());
  pairs.print(title, 1.0);
}
BENCHMARK(BM_SearchCachedIssues)
    ->ArgsProduct({{bench::scaled(1000)}, {0, 1, 2}})
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

// Replaces an issue's 5,000 synced worklogs while another thread keeps asking
// for the connection; the longest wait it sees is the longest hold of the lock.
void BM_ReplaceSyncedWorklogs(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  BenchStore store;
  std::vector<FetchedWorklog> list;
  for (int i = 0; i < count; ++i) {
    list.push_back(FetchedWorklog{std::to_string(900000 + i), "10", "ABC-1", "acc",
                                  1'700'000'000'000 + i * 60'000, 1800, "worked on it"});
  }
  bench::LockProbe probe(store.db());
  for (auto _ : state) {
    if (!replace_synced_worklogs(store.db(), "10", list)) state.SkipWithError("replace failed");
    // std::mutex is not fair: give the probe its turn, so its longest wait is
    // one replacement's hold and not several back to back.
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    state.ResumeTiming();
  }
  probe.stop();
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["max_lock_hold_ms"] = probe.max_wait_ms();
}
BENCHMARK(BM_ReplaceSyncedWorklogs)->Arg(5'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quillo::cache

BENCHMARK_MAIN();
