#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cache/cache.h"
#include "commands/range_memo.h"
#include "jira/account.h"
#include "platform/app.h"
#include "platform/tray.h"
#include "sync/sync.h"
#include "test_support.h"
#include "timer/timer_state.h"

namespace quillo::testing {

// A store on a temporary folder, registered with a recording test app together
// with the states the commands use.
class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Never the user's own configuration: HOME points at an empty folder.
    if (const char* home = std::getenv("HOME")) old_home_ = home;
    setenv("HOME", home_dir.path().c_str(), 1);
    auto opened = cache::open_database(dir.path() / "hourlens.db", t.clock.get());
    ASSERT_TRUE(opened) << cache::to_string(opened.error());
    db_ptr = *opened;
    // Test databases need no durability; this keeps the many small commits fast.
    exec("PRAGMA synchronous = OFF;");
    register_states(t.app);
  }

  // Registers the fixture's states with a handle (the test app, or another one
  // that shares them).
  void register_states(const platform::App& on) {
    on.manage<cache::Database>(db_ptr);
    on.manage<timer::TimerState>(timer_state);
    on.manage<sync::Connectivity>(connectivity);
    on.manage<jira::CurrentAccountId>(account);
    on.manage<sync::SyncPassFlag>(sync_pass);
    on.manage<commands::RangeMemo>(range_memo);
    on.manage<platform::TrayMenuHook>(tray_menu);
  }

  void TearDown() override {
    // Queued and posted tasks hold copies of the app, which holds the queues: run
    // them so nothing is left behind (without a configuration a sync pass ends at
    // once, and without a tray hook a posted rebuild does nothing).
    t.runner->run_all();
    t.backend->set_loop_stopped(false);
    t.backend->run_posted();
    if (old_home_)
      setenv("HOME", old_home_->c_str(), 1);
    else
      unsetenv("HOME");
  }

  cache::Database& db() { return *db_ptr; }
  const platform::App& app() { return t.app; }
  std::int64_t now() const { return t.clock->now_ms(); }

  // Puts a running timer in memory and in its row, as start-up would load it.
  void run_timer(const timer::RunningTimer& running) {
    timer_state->current = running;
    ASSERT_TRUE(cache::save_active_timer(db(), running.issue_key, running.issue_id, running.started_at,
                                         running.comment));
  }

  std::optional<timer::RunningTimer> timer_in_memory() {
    std::lock_guard lock(timer_state->mutex);
    return timer_state->current;
  }

  std::optional<timer::RunningTimer> timer_row() {
    auto row = cache::load_active_timer(db());
    EXPECT_TRUE(row);
    if (!row || !*row) return std::nullopt;
    return timer::RunningTimer{(*row)->issue_key, (*row)->issue_id, (*row)->started_at_ms, (*row)->comment};
  }

  std::vector<cache::WorklogRow> all_worklogs() {
    auto rows = cache::worklogs_in_range(db(), INT64_MIN, INT64_MAX);
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<cache::WorklogRow>{};
  }

  void exec(const std::string& sql) {
    auto conn = db().lock();
    auto done = conn->execute(sql);
    ASSERT_TRUE(done) << cache::to_string(done.error());
  }

  void set_online(bool online) {
    std::lock_guard lock(connectivity->mutex);
    connectivity->online = online;
  }

  TestApp t;
  TempDir dir;
  TempDir home_dir;
  std::shared_ptr<cache::Database> db_ptr;
  std::shared_ptr<timer::TimerState> timer_state = std::make_shared<timer::TimerState>();
  std::shared_ptr<sync::Connectivity> connectivity = std::make_shared<sync::Connectivity>();
  std::shared_ptr<jira::CurrentAccountId> account = std::make_shared<jira::CurrentAccountId>();
  std::shared_ptr<sync::SyncPassFlag> sync_pass = std::make_shared<sync::SyncPassFlag>();
  std::shared_ptr<commands::RangeMemo> range_memo = std::make_shared<commands::RangeMemo>();
  std::shared_ptr<platform::TrayMenuHook> tray_menu = std::make_shared<platform::TrayMenuHook>();

 private:
  std::optional<std::string> old_home_;
};

}  // namespace quillo::testing
