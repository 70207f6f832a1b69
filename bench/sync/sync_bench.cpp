// How long the sync engine takes to drain a backlog of queued creates against
// a Jira that answers each request after 20 ms, and how many requests it sends
// per write (creates on a first try are one POST; a lost answer costs a probe,
// a duplicate search and the retry).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cache/offline_edits.h"
#include "cache/pending_writes.h"
#include "fake_jira.h"
#include "jira/account.h"
#include "jira/client.h"
#include "sync/connectivity.h"
#include "sync/sync_loop.h"
#include "sync/sync_pass.h"
#include "test_support.h"
#include "timer/timer_state.h"

namespace {

using namespace quillo;

constexpr std::int64_t kStart = 1'700'000'000'000;

void drain_creates(benchmark::State& state, double drop_share) {
  const auto writes = static_cast<int>(state.range(0));
  std::size_t requests = 0;
  double drained_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    testing::TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    fakes::FakeJira jira;
    jira.set_myself(fakes::FakeUser{
        .account_id = "acc-me", .display_name = "Me", .email_address = std::nullopt, .avatar_urls = {}});
    jira.seed_issue(fakes::make_issue("10001", "AB-1", "First"));
    jira.start();
    const auto config = home.path() / ".config" / "hourlens" / "config.toml";
    std::filesystem::create_directories(config.parent_path());
    std::ofstream(config) << "jira_base_url = \"" << jira.base_url()
                          << "\"\nemail = \"me@example.com\"\napi_token = \"t\"\n";
    testing::TestApp t;
    auto db = cache::open_database(home.path() / "hourlens.db", t.clock.get()).value();
    auto account = std::make_shared<jira::CurrentAccountId>();
    account->id = "acc-me";
    t.app.manage(db);
    t.app.manage(std::make_shared<sync::Connectivity>());
    t.app.manage(account);
    t.app.manage(std::make_shared<sync::SyncPassFlag>());
    for (int i = 0; i < writes; ++i)
      (void)cache::create_worklog_offline(*db, "acc-me", "10001", "AB-1", kStart + 600'000 * i, 1800,
                                          std::nullopt);
    jira.set_latency(std::chrono::milliseconds(20));
    jira.set_drop_share(drop_share, 42);
    state.ResumeTiming();
    const auto began = std::chrono::steady_clock::now();

    for (int round = 0; round < 100 * writes; ++round) {
      if (cache::pending_write_counts(*db).value().pending == 0) break;
      if (sync::is_online(t.app))
        sync::spawn_sync_pass(t.app);
      else
        sync::sync_loop_turn(t.app);
      t.runner->run_all();
    }

    drained_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    state.PauseTiming();
    if (cache::pending_write_counts(*db).value().pending != 0) state.SkipWithError("queue did not drain");
    if (jira.all_worklogs().size() != static_cast<std::size_t>(writes))
      state.SkipWithError("worklogs lost or doubled");
    requests += jira.request_count();
    state.ResumeTiming();
  }
  state.counters["requests_per_write"] =
      static_cast<double>(requests) / static_cast<double>(writes * static_cast<int>(state.iterations()));
  state.counters["ms_per_write"] =
      drained_ms / static_cast<double>(writes * static_cast<int>(state.iterations()));
}

void BM_DrainQueuedCreates(benchmark::State& state) { drain_creates(state, 0.0); }
void BM_DrainQueuedCreatesWithTenPercentDropped(benchmark::State& state) { drain_creates(state, 0.1); }

BENCHMARK(BM_DrainQueuedCreates)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrainQueuedCreatesWithTenPercentDropped)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
