// The sync loop's probe and lifecycle, and single flight of concurrent passes.
#include <gtest/gtest.h>

#include <barrier>
#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>

#include "jira_fixture.h"
#include "platform/runtime.h"

namespace quillo::sync::test {
namespace {

using SyncLoop = JiraFixture;

TEST_F(SyncLoop, probe_counts_every_answer_but_a_network_failure_as_online) {
  struct Case {
    const char* name;
    Fault fault;
    bool online;
  };
  const Case cases[] = {
      {"unauthorised_answer_is_online", Fault::with_status(401, "no"), true},
      {"answer_that_does_not_decode_is_online", Fault::of(FaultKind::BadJson), true},
      {"server_error_is_online", Fault::with_status(500), true},
      {"hung_request_stays_offline", Fault::of(FaultKind::Hang), false},
      {"dropped_connection_stays_offline", Fault::of(FaultKind::Drop), false},
  };
  for (const auto& c : cases) {
    set_connectivity(t.app, false);
    t.backend->clear();
    const std::size_t passes = t.runner->spawned_count();
    if (c.fault.kind == FaultKind::Hang) short_timeouts();
    jira.fail_next(c.fault, 1, Route::Myself);
    sync_loop_turn(t.app);
    jira.release_hangs();
    EXPECT_EQ(is_online(t.app), c.online) << c.name;
    EXPECT_EQ(events_named("connectivity-changed").size(), c.online ? 1u : 0u) << c.name;
    EXPECT_EQ(t.runner->spawned_count() - passes, c.online ? 1u : 0u)
        << c.name << ": going online starts a pass";
    t.runner->run_all();
  }
}

TEST_F(SyncLoop, probe_answered_unauthorised_starts_a_pass_that_books_the_same_refusal) {
  create("10001", "AB-1", kStart, 600);
  set_connectivity(t.app, false);
  jira.set_route_fault(Route::Any, Fault::with_status(401, "Unauthorized"));
  probe_and_drain();
  EXPECT_TRUE(is_online(t.app));
  auto w = only_write();
  EXPECT_EQ(w.status, cache::WriteStatus::queued);
  EXPECT_EQ(w.last_error, "API error (401): Unauthorized");
  EXPECT_EQ(w.write.attempts, 1);
}

TEST_F(SyncLoop, offline_without_configuration_only_waits) {
  std::filesystem::remove(home.path() / ".config" / "hourlens" / "config.toml");
  set_connectivity(t.app, false);
  t.backend->clear();
  sync_loop_turn(t.app);
  EXPECT_FALSE(is_online(t.app));
  EXPECT_EQ(jira.request_count(), 0u);
  EXPECT_TRUE(t.backend->events().empty());
}

// The runtime owned by the test, lent to the App without ownership: the test's
// destruction of it waits for the worker threads, whichever thread drops the
// last copy of the App.
struct OwnedRunner {
  explicit OwnedRunner(std::size_t threads) : runner(threads) {}
  std::shared_ptr<platform::TaskRunner> lend() { return {std::shared_ptr<void>(), &runner}; }
  platform::ThreadPoolRunner runner;
};

// A sleeper that blocks each wait until the test lets it go.
class GateSleeper final : public platform::Sleeper {
 public:
  void sleep_ms(std::int64_t ms) override {
    std::unique_lock lock(mutex_);
    sleeps_.push_back(ms);
    cv_.notify_all();
    const std::size_t mine = sleeps_.size();
    cv_.wait(lock, [&] { return released_ >= mine; });
  }
  void wait_for_sleeps(std::size_t n) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return sleeps_.size() >= n; });
  }
  void release_one() {
    std::lock_guard lock(mutex_);
    ++released_;
    cv_.notify_all();
  }
  std::vector<std::int64_t> sleeps() {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::int64_t> sleeps_;
  std::size_t released_ = 0;
};

TEST_F(SyncLoop, loop_turns_every_fifteen_seconds_until_stopped) {
  OwnedRunner pool(2);
  auto* runner = &pool.runner;
  auto sleeper = std::make_shared<GateSleeper>();
  platform::App app(platform::App::Parts{t.backend, pool.lend(), t.clock, sleeper});
  register_states(app, db);
  set_connectivity(app, false);
  runner->join();

  auto loop = start_sync_loop(app);
  sleeper->wait_for_sleeps(1);
  EXPECT_EQ(jira.request_count(Route::Myself), 1u) << "the first turn runs at once";
  EXPECT_TRUE(is_online(app));
  sleeper->release_one();
  sleeper->wait_for_sleeps(2);
  loop->stop();
  sleeper->release_one();
  loop->wait_stopped();
  runner->join();
  EXPECT_EQ(sleeper->sleeps(), (std::vector<std::int64_t>{kSyncLoopPeriodMs, kSyncLoopPeriodMs}));
}

TEST_F(SyncLoop, stop_wakes_a_loop_that_waits_in_real_time) {
  OwnedRunner pool(1);
  auto* runner = &pool.runner;
  platform::App app(platform::App::Parts{t.backend, pool.lend(), nullptr, nullptr});
  register_states(app, db);
  set_connectivity(app, false);
  auto loop = start_sync_loop(app);
  // The first turn probes Jira and marks the app online; then the loop waits
  // out its period in real time.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!is_online(app) && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  if (!is_online(app)) {
    // Fail rather than hang: the pool's end waits for a loop that is never told to stop.
    loop->stop();
    loop->wait_stopped();
    runner->join();
    FAIL() << "the first turn never ran";
  }
  EXPECT_EQ(jira.request_count(Route::Myself), 1u);

  loop->stop();
  auto stopped = std::async(std::launch::async, [&] { loop->wait_stopped(); });
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(1)), std::future_status::ready)
      << "stop did not wake the waiting loop";
  stopped.wait();
  runner->join();
  SUCCEED();
}

TEST_F(SyncLoop, a_pass_that_ends_in_an_exception_lets_the_next_pass_run) {
  create("10001", "AB-1", kStart, 600);
  // The first send's success event throws inside the pass.
  t.backend->throw_on_emit("worklog-saved");
  EXPECT_THROW(sync_pass(t.app), std::runtime_error);
  EXPECT_EQ(jira.request_count(Route::AddWorklog), 1u);

  t.backend->throw_on_emit(std::nullopt);
  create("10002", "CD-2", kStart + 3'600'000, 600);
  sync_pass(t.app);
  // Were the one-pass-at-a-time flag still held, this pass would have sent nothing.
  EXPECT_GE(jira.request_count(Route::AddWorklog), 2u);
  EXPECT_FALSE(events_named("worklog-saved").empty());
}

TEST_F(SyncLoop, twenty_concurrent_pass_requests_run_one_pass) {
  create("10001", "AB-1", kStart, 600);
  // The create takes long enough for every caller to find the pass running,
  // even on a loaded machine.
  jira.fail_next(Fault::delayed(std::chrono::milliseconds(1500)), 1, Route::AddWorklog);
  OwnedRunner pool(20);
  auto* runner = &pool.runner;
  platform::App app(platform::App::Parts{t.backend, pool.lend(), t.clock, t.sleeper});
  app.manage(std::make_shared<jira::ClientOptions>(
      jira::ClientOptions{std::chrono::milliseconds(5000), std::chrono::milliseconds(5000)}));
  register_states(app, db);

  constexpr int kCallers = 20;
  std::barrier start(kCallers);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&] {
      start.arrive_and_wait();
      spawn_sync_pass(app);
    });
  }
  for (auto& c : callers) c.join();
  runner->join();
  EXPECT_EQ(jira.request_count(Route::AddWorklog), 1u);
  EXPECT_EQ(events_named("pending-writes-changed").size(), 2u) << "the write's and the one pass's end";
  EXPECT_TRUE(writes().empty());
}

}  // namespace
}  // namespace quillo::sync::test
