// Many worklog changes against a Jira that drops, delays and refuses requests:
// once the faults stop and the queue drains, Jira holds exactly the worklogs
// that the store holds. The second run also kills a pass in mid-flight and
// starts again on the database file as the kill left it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <thread>
#include <tuple>

#include "cache/pending_writes.h"
#include "jira/account.h"
#include "jira_fixture.h"

namespace quillo::sync::test {
namespace {

// What both sides must agree on: id, issue, start and duration.
using Worklog = std::tuple<std::string, std::string, std::int64_t, std::int64_t>;

struct Issue {
  std::string id;
  std::string key;
};
const Issue kIssues[] = {{"10001", "AB-1"}, {"10002", "CD-2"}, {"10003", "EF-3"}};

// One run of the program: an application handle with its states over one
// database file. A restart drops it and builds a new one on the file.
struct AppRun {
  testing::TestApp t;
  std::shared_ptr<cache::Database> db;
};

struct FaultRun : ::testing::Test {
  testing::TempDir home;
  fakes::FakeJira jira;
  std::unique_ptr<AppRun> run;
  std::mt19937_64 rng{20261215};
  std::int64_t next_slot = 0;
  int restarts = 0;
  std::filesystem::path current_file;

  void SetUp() override {
    ::setenv("HOME", home.path().c_str(), 1);
    jira.set_myself(fakes::FakeUser{
        .account_id = kAccount, .display_name = "Me", .email_address = std::nullopt, .avatar_urls = {}});
    for (const auto& issue : kIssues) jira.seed_issue(fakes::make_issue(issue.id, issue.key, issue.key));
    jira.start();
    const auto config = home.path() / ".config" / "hourlens" / "config.toml";
    std::filesystem::create_directories(config.parent_path());
    std::ofstream(config) << "jira_base_url = \"" << jira.base_url()
                          << "\"\nemail = \"me@example.com\"\napi_token = \"token-123\"\n";
    current_file = home.path() / "hourlens.db";
    run = start_run(current_file, kStart);
  }

  std::unique_ptr<AppRun> start_run(const std::filesystem::path& file, std::int64_t now) {
    auto next = std::make_unique<AppRun>();
    next->t.clock->set(now);
    auto opened = cache::open_database(file, next->t.clock.get());
    if (!opened) throw std::runtime_error(cache::to_string(opened.error()));
    next->db = *opened;
    auto requeued = cache::requeue_in_flight_writes(*next->db);
    if (!requeued) throw std::runtime_error(cache::to_string(requeued.error()));
    auto account = std::make_shared<jira::CurrentAccountId>();
    account->id = kAccount;
    next->t.app.manage(next->db);
    next->t.app.manage(std::make_shared<Connectivity>());
    next->t.app.manage(account);
    next->t.app.manage(std::make_shared<SyncPassFlag>());
    next->t.app.manage(std::make_shared<jira::ClientOptions>(
        jira::ClientOptions{std::chrono::milliseconds(500), std::chrono::milliseconds(700)}));
    return next;
  }

  std::int64_t pick(std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
  }

  std::vector<cache::WorklogRow> visible() {
    auto rows = cache::worklogs_in_range(*run->db, std::numeric_limits<std::int64_t>::min(),
                                         std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE(rows.has_value());
    return rows.value_or(std::vector<cache::WorklogRow>{});
  }

  // One change, as the worklog commands make them. Starts are ten minutes apart
  // so that no two worklogs can be taken for one another.
  void random_change() {
    auto rows = visible();
    const std::int64_t roll = pick(0, 99);
    if (rows.empty() || roll < 35) {
      const Issue& issue = kIssues[pick(0, 2)];
      const std::int64_t slot = next_slot++;
      (void)cache::create_worklog_offline(*run->db, kAccount, issue.id, issue.key, kStart + 600'000 * slot,
                                          60 * pick(1, 120), "c" + std::to_string(slot));
      return;
    }
    const auto& r = rows[static_cast<std::size_t>(pick(0, static_cast<std::int64_t>(rows.size()) - 1))];
    if (roll < 65) {
      (void)cache::update_worklog_offline(*run->db, r.issue_id, r.worklog_id, r.started_at_ms,
                                          60 * pick(1, 120), "u" + std::to_string(roll));
    } else if (roll < 80) {
      const Issue* target = &kIssues[pick(0, 2)];
      if (target->id == r.issue_id) target = &kIssues[(static_cast<std::size_t>(target - kIssues) + 1) % 3];
      (void)cache::move_worklog_offline(*run->db, kAccount, r.issue_id, r.worklog_id, r.issue_key, target->id,
                                        target->key, r.started_at_ms, r.duration_sec, r.comment);
    } else {
      (void)cache::delete_worklog_offline(*run->db, r.issue_id, r.worklog_id);
    }
  }

  // Sometimes one of the nastier faults on the next request, on top of the
  // seeded share of plain drops.
  void maybe_queue_fault() {
    const std::int64_t roll = pick(0, 99);
    if (roll < 12)
      jira.fail_next(Fault::of(FaultKind::ApplyThenDrop));
    else if (roll < 20)
      jira.fail_next(Fault::with_status(500, "flaky"));
    else if (roll < 25)
      jira.fail_next(Fault::too_many_requests("1"));
    else if (roll < 30)
      jira.fail_next(Fault::of(FaultKind::TruncateBody));
    else if (roll < 35)
      jira.fail_next(Fault::delayed(std::chrono::milliseconds(20)));
  }

  void sync_now() {
    maybe_queue_fault();
    if (is_online(run->t.app))
      spawn_sync_pass(run->t.app);
    else
      sync_loop_turn(run->t.app);
    run->t.runner->run_all();
  }

  // Kills the program while a pass waits for Jira: the request is applied but
  // its answer never comes; the database file is taken as it is at that moment
  // and the next run starts on it.
  void kill_mid_flight() {
    jira.clear_faults();
    // A pass must have something to send: Jira reachable and a write due.
    {
      // Set directly: the pass that a change to online starts must not run in
      // the run about to be killed.
      auto& conn = run->t.app.state<Connectivity>();
      std::lock_guard lock(conn.mutex);
      conn.online = true;
    }
    run->t.clock->advance(600'000);
    auto due = cache::due_pending_writes(*run->db);
    ASSERT_TRUE(due.has_value());
    if (due->empty()) random_change();
    jira.fail_next(Fault::of(FaultKind::ApplyThenHang));
    const std::size_t before = jira.request_count();
    platform::App app = run->t.app;
    std::thread pass([app] { sync_pass(app); });
    for (int i = 0; i < 2000 && jira.request_count() == before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool reached_jira = jira.request_count() > before;
    const auto copy = home.path() / ("restart-" + std::to_string(++restarts) + ".db");
    std::filesystem::copy_file(current_file, copy);
    current_file = copy;
    // The killed run's pass gives up after its time-out and books into the old
    // file, which nobody reads any more.
    jira.release_hangs();
    pass.join();
    ASSERT_TRUE(reached_jira);
    const std::int64_t now = run->t.clock->now_ms();
    run.reset();
    run = start_run(copy, now);
  }

  void drain() {
    jira.clear_faults();
    for (int i = 0; i < 200; ++i) {
      auto counts = cache::pending_write_counts(*run->db);
      ASSERT_TRUE(counts.has_value());
      if (counts->pending == 0) break;
      run->t.clock->advance(600'000);
      sync_loop_turn(run->t.app);
      run->t.runner->run_all();
    }
    auto counts = cache::pending_write_counts(*run->db);
    ASSERT_TRUE(counts.has_value());
    EXPECT_EQ(*counts, (cache::PendingWriteCounts{0, 0}));
    for (const auto& w : cache::list_pending_writes(*run->db).value_or(std::vector<cache::PendingWriteRow>{}))
      ADD_FAILURE() << "left in the queue: " << w.write.op << " " << w.status << " of worklog "
                    << w.write.worklog_id.value_or("-") << " / " << w.write.local_worklog_id.value_or("-")
                    << " after " << w.write.attempts << " tries: " << w.last_error.value_or("");
  }

  void expect_jira_matches_store() {
    std::multiset<Worklog> local;
    for (const auto& r : visible()) {
      EXPECT_EQ(r.sync_state, cache::SyncState::synced) << r.worklog_id;
      local.insert({r.worklog_id, r.issue_id, r.started_at_ms, r.duration_sec});
    }
    std::multiset<Worklog> remote;
    for (const auto& w : jira.all_worklogs())
      remote.insert({w.id, w.issue_id, jira::parse_jira_started(w.started).value_or(-1),
                     static_cast<std::int64_t>(w.time_spent_seconds)});
    for (const auto& w : local)
      EXPECT_TRUE(remote.contains(w)) << "only in the store: " << std::get<0>(w) << " on " << std::get<1>(w);
    for (const auto& w : remote)
      EXPECT_TRUE(local.contains(w)) << "only in Jira: " << std::get<0>(w) << " on " << std::get<1>(w);
    std::set<std::int64_t> starts;
    for (const auto& w : remote)
      EXPECT_TRUE(starts.insert(std::get<2>(w)).second) << "logged twice: " << std::get<0>(w);
    EXPECT_GT(remote.size(), 3u) << "the run should leave some worklogs to compare";
  }

  void run_changes(bool with_kills) {
    jira.set_drop_share(0.2, 7);
    for (int i = 1; i <= 200; ++i) {
      random_change();
      run->t.clock->advance(pick(0, 30'000));
      if (pick(0, 2) == 0) sync_now();
      if (with_kills && i % 50 == 0) kill_mid_flight();
    }
    drain();
    expect_jira_matches_store();
  }
};

TEST_F(FaultRun, flaky_jira_ends_up_holding_exactly_the_stored_worklogs) { run_changes(false); }

TEST_F(FaultRun, killed_passes_neither_lose_nor_double_worklogs) { run_changes(true); }

}  // namespace
}  // namespace quillo::sync::test
