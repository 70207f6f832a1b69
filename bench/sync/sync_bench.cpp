// How long the sync engine takes to drain a backlog of queued creates, beside
// the serial limit: a plain HTTP client posting the same worklogs one after the
// other to a fake Jira of its own (empty at the start, like the drain's),
// measured in the same run. Their difference is
// what each write costs here (claiming it, booking its outcome, the events).
// That cost is also given in commits: a plain SQLite program measures what one
// commit costs on the same disk right after. Also the longest hold of the
// store's lock while the queue drains, beside the longest single commit a plain
// SQLite program makes on the same disk meanwhile (no hold that holds a commit
// can be shorter), and how many requests a write costs
// (a first try is one POST; a lost answer costs a probe, a duplicate search
// and the retry).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "bench_size.h"
#include "cache/offline_edits.h"
#include "cache/pending_writes.h"
#include "fake_jira.h"
#include "jira/account.h"
#include "jira/client.h"
#include "jira/format.h"
#include "lock_probe.h"
#include "pair_ratios.h"
#include "sync/connectivity.h"
#include "sync/sync_loop.h"
#include "sync/sync_pass.h"
#include "test_support.h"
#include "timer/timer_state.h"

namespace {

using namespace quillo;

constexpr std::int64_t kStart = 1'700'000'000'000;

double ms_since(std::chrono::steady_clock::time_point began) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
}

// A fake Jira with one issue, the configuration that names it and a program
// run whose queue holds `writes` creates on that issue.
struct Backlog {
  testing::TempDir home;
  fakes::FakeJira jira;
  testing::TestApp t;
  std::shared_ptr<cache::Database> db;

  Backlog(int writes, std::chrono::milliseconds latency, double drop_share) {
    ::setenv("HOME", home.path().c_str(), 1);
    jira.set_myself(fakes::FakeUser{
        .account_id = "acc-me", .display_name = "Me", .email_address = std::nullopt, .avatar_urls = {}});
    jira.seed_issue(fakes::make_issue("10001", "AB-1", "First"));
    jira.start();
    const auto config = home.path() / ".config" / "hourlens" / "config.toml";
    std::filesystem::create_directories(config.parent_path());
    std::ofstream(config) << "jira_base_url = \"" << jira.base_url()
                          << "\"\nemail = \"me@example.com\"\napi_token = \"t\"\n";
    db = cache::open_database(home.path() / "hourlens.db", t.clock.get()).value();
    auto account = std::make_shared<jira::CurrentAccountId>();
    account->id = "acc-me";
    t.app.manage(db);
    t.app.manage(std::make_shared<sync::Connectivity>());
    t.app.manage(account);
    t.app.manage(std::make_shared<sync::SyncPassFlag>());
    for (int i = 0; i < writes; ++i)
      (void)cache::create_worklog_offline(*db, "acc-me", "10001", "AB-1", kStart + 600'000 * i, 1800,
                                          std::nullopt);
    jira.set_latency(latency);
    jira.set_drop_share(drop_share, 42);
  }

  // Passes (and, while offline, loop turns) until the queue is empty: ms taken.
  double drain(int writes) {
    const auto began = std::chrono::steady_clock::now();
    for (int round = 0; round < 100 * writes; ++round) {
      if (cache::pending_write_counts(*db).value().pending == 0) break;
      if (sync::is_online(t.app))
        sync::spawn_sync_pass(t.app);
      else
        sync::sync_loop_turn(t.app);
      t.runner->run_all();
    }
    return ms_since(began);
  }
};

// The serial limit: `count` worklog creates posted one after the other by a
// plain client, each on a new connection as the Jira client makes them, to a
// fake Jira of its own that starts empty as the drain's does; ms taken.
double plain_posts(int count, std::chrono::milliseconds latency) {
  fakes::FakeJira jira;
  jira.seed_issue(fakes::make_issue("10001", "AB-1", "First"));
  jira.start();
  jira.set_latency(latency);
  const std::string url = jira.base_url() + "/rest/api/3/issue/10001/worklog";
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Authorization: Basic bWVAZXhhbXBsZS5jb206dA==");
  headers = curl_slist_append(headers, "Accept: application/json");
  headers = curl_slist_append(headers, "Content-Type: application/json");
  auto discard = +[](char*, std::size_t size, std::size_t n, void*) { return size * n; };
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    const std::string body = "{\"started\":\"" + jira::format_jira_started(kStart - 600'000 * (i + 1)) +
                             "\",\"timeSpentSeconds\":1800}";
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
    long status = 0;
    if (curl_easy_perform(h) != CURLE_OK ||
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 201)
      std::abort();
    curl_easy_cleanup(h);
  }
  const double taken = ms_since(began);
  curl_slist_free_all(headers);
  if (jira.all_worklogs().size() != static_cast<std::size_t>(count)) std::abort();
  jira.stop();
  return taken;
}

// What one small write transaction costs on this disk right now: a plain
// SQLite program committing one-row changes, one after the other, to a file in
// the same folder with the same (default) journal; ms per commit.
double plain_commit_ms(const std::filesystem::path& folder, int commits) {
  sqlite3* db = nullptr;
  if (sqlite3_open((folder / "commit-floor.db").c_str(), &db) != SQLITE_OK) std::abort();
  if (sqlite3_exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, v INTEGER); INSERT INTO t VALUES (1, 0)",
                   nullptr, nullptr, nullptr) != SQLITE_OK)
    std::abort();
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < commits; ++i)
    if (sqlite3_exec(db, "UPDATE t SET v = v + 1 WHERE id = 1", nullptr, nullptr, nullptr) != SQLITE_OK)
      std::abort();
  const double taken = ms_since(began);
  sqlite3_close(db);
  return taken / commits;
}

// Commits one-row changes to a database of its own in `folder` (the same
// default journal), one every 50 ms while it lives: the longest of them is what
// a single commit cost on this disk during the drain, the floor of any lock
// hold that holds a commit.
class CommitProbe {
 public:
  explicit CommitProbe(const std::filesystem::path& folder)
      : thread_([this, file = folder / "commit-probe.db"] {
          sqlite3* db = nullptr;
          if (sqlite3_open(file.c_str(), &db) != SQLITE_OK ||
              sqlite3_exec(db,
                           "CREATE TABLE t (id INTEGER PRIMARY KEY, v INTEGER); INSERT INTO t VALUES (1, 0)",
                           nullptr, nullptr, nullptr) != SQLITE_OK)
            std::abort();
          while (!stop_.load()) {
            const auto began = std::chrono::steady_clock::now();
            if (sqlite3_exec(db, "UPDATE t SET v = v + 1 WHERE id = 1", nullptr, nullptr, nullptr) !=
                SQLITE_OK)
              std::abort();
            longest_ms_ = std::max(longest_ms_, ms_since(began));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
          sqlite3_close(db);
        }) {}
  CommitProbe(const CommitProbe&) = delete;
  CommitProbe& operator=(const CommitProbe&) = delete;
  ~CommitProbe() { stop(); }

  // Ends the probe; the longest commit it made, in ms.
  double stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    return longest_ms_;
  }

 private:
  std::atomic<bool> stop_ = false;
  double longest_ms_ = 0;  // the probe's thread alone writes it, before the join
  std::thread thread_;
};

void check_drained(benchmark::State& state, Backlog& backlog, int writes, int extra_in_jira) {
  if (cache::pending_write_counts(*backlog.db).value().pending != 0)
    state.SkipWithError("queue did not drain");
  if (backlog.jira.all_worklogs().size() != static_cast<std::size_t>(writes + extra_in_jira))
    state.SkipWithError("worklogs lost or doubled");
}

// The drain of the whole queue beside the plain client's serial limit on the
// same fake, taken in pairs (which goes first alternates): each pair's ratio,
// the longest lock hold and the cost here per write.
void drain_beside_serial_limit(benchmark::State& state, std::chrono::milliseconds latency,
                               std::optional<double> aim) {
  const auto writes = static_cast<int>(state.range(0));
  bench::PairRatios pairs;
  double drain_ms = 0;
  double plain_ms = 0;
  double longest_hold_ms = 0;
  double longest_commit_ms = 0;
  double commit_ms = 0;
  bool plain_first = true;
  for (auto _ : state) {
    state.PauseTiming();
    Backlog backlog(writes, latency, 0.0);
    double plain = 0;
    if (plain_first) plain = plain_posts(writes, latency);
    state.ResumeTiming();
    double drained = 0;
    {
      CommitProbe commits(backlog.home.path());
      bench::LockProbe probe(*backlog.db);
      drained = backlog.drain(writes);
      probe.stop();
      longest_hold_ms = std::max(longest_hold_ms, probe.max_wait_ms());
      longest_commit_ms = std::max(longest_commit_ms, commits.stop());
    }
    state.PauseTiming();
    if (!plain_first) plain = plain_posts(writes, latency);
    plain_first = !plain_first;
    pairs.add(drained, plain);
    drain_ms += drained;
    plain_ms += plain;
    check_drained(state, backlog, writes, 0);
    commit_ms = plain_commit_ms(backlog.home.path(), 200);
    state.ResumeTiming();
  }
  const double per = static_cast<double>(writes) * static_cast<double>(state.iterations());
  state.counters["ms_per_write"] = drain_ms / per;
  state.counters["serial_limit_ms"] = plain_ms / per;
  state.counters["local_ms_per_write"] = (drain_ms - plain_ms) / per;
  pairs.report(state, "ratio");
  state.counters["max_lock_hold_ms"] = longest_hold_ms;
  state.counters["max_plain_commit_ms"] = longest_commit_ms;
  state.counters["plain_commit_ms"] = commit_ms;
  state.counters["commits_per_write"] = (drain_ms - plain_ms) / per / commit_ms;
  if (aim)
    pairs.print(std::to_string(writes) + " creates at " + std::to_string(latency.count()) +
                    " ms: drain / serial limit (longest lock hold " + std::to_string(longest_hold_ms) +
                    " ms, aim 20 ms; the longest single commit of a plain SQLite program on the same "
                    "disk meanwhile " +
                    std::to_string(longest_commit_ms) + " ms)",
                aim.value());
}

void BM_DrainBesideSerialLimit(benchmark::State& state) {
  drain_beside_serial_limit(state, std::chrono::milliseconds(20), 1.15);
}
// With a Jira that answers at once, what is left is the cost here: it should
// not grow with the length of the queue.
void BM_LocalCostPerWrite(benchmark::State& state) {
  drain_beside_serial_limit(state, std::chrono::milliseconds(0), std::nullopt);
}

void BM_DrainQueuedCreatesWithTenPercentDropped(benchmark::State& state) {
  const auto writes = static_cast<int>(state.range(0));
  std::size_t requests = 0;
  double drained_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Backlog backlog(writes, std::chrono::milliseconds(20), 0.1);
    state.ResumeTiming();
    drained_ms += backlog.drain(writes);
    state.PauseTiming();
    check_drained(state, backlog, writes, 0);
    requests += backlog.jira.request_count();
    state.ResumeTiming();
  }
  const double per = static_cast<double>(writes) * static_cast<double>(state.iterations());
  state.counters["requests_per_write"] = static_cast<double>(requests) / per;
  state.counters["ms_per_write"] = drained_ms / per;
}

// QUILLO_BENCH_SCALE=1 / 10 / 100 drains 100 / 1,000 / 10,000 creates at 5 ms
// a request (the growth series), and the local cost at 0 ms at the same size.
void BM_DrainGrowth(benchmark::State& state) {
  drain_beside_serial_limit(state, std::chrono::milliseconds(5), 1.2);
}

BENCHMARK(BM_DrainBesideSerialLimit)->Arg(1000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrainGrowth)
    ->Arg(bench::scaled(100))
    ->Iterations(bench::scale() >= 100 ? 2 : 4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LocalCostPerWrite)
    ->Arg(250)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(bench::scaled(100))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DrainQueuedCreatesWithTenPercentDropped)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
