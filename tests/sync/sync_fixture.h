#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cache/database.h"
#include "cache/offline_edits.h"
#include "cache/pending_writes.h"
#include "cache/worklogs.h"
#include "jira/account.h"
#include "jira/client.h"
#include "jira/config.h"
#include "sync/connectivity.h"
#include "sync/sync_pass.h"
#include "test_support.h"
#include "timer/timer_state.h"

namespace quillo::sync::test {

inline constexpr const char* kAccount = "acc-me";

// A fresh home folder (config.toml lives under it), a database on disk, and an
// application handle in virtual time whose spawned tasks wait for run_all().
struct SyncFixture : ::testing::Test {
  testing::TempDir home;
  testing::TestApp t;
  std::shared_ptr<cache::Database> db;
  std::shared_ptr<Connectivity> conn = std::make_shared<Connectivity>();
  std::shared_ptr<jira::CurrentAccountId> account = std::make_shared<jira::CurrentAccountId>();
  std::shared_ptr<SyncPassFlag> pass_flag = std::make_shared<SyncPassFlag>();

  void SetUp() override {
    ::setenv("HOME", home.path().c_str(), 1);
    auto opened = cache::open_database(db_path(), t.clock.get());
    ASSERT_TRUE(opened.has_value()) << cache::to_string(opened.error());
    db = *opened;
    account->id = kAccount;
    register_states(t.app, db);
  }

  // A spawned task holds a copy of the App, which holds the runner: running
  // what is left breaks that cycle.
  void TearDown() override { t.runner->run_all(); }

  std::filesystem::path db_path() const { return home.path() / "hourlens.db"; }

  void register_states(const platform::App& app, std::shared_ptr<cache::Database> database) {
    app.manage(database);
    app.manage(conn);
    app.manage(account);
    app.manage(pass_flag);
    // Time-outs long enough for a loaded machine to answer a plain request in
    // time; a test of a hung request shortens them with short_timeouts().
    app.manage(std::make_shared<jira::ClientOptions>(
        jira::ClientOptions{std::chrono::milliseconds(5000), std::chrono::milliseconds(5000)}));
  }

  // A hung request becomes a transport failure quickly.
  void short_timeouts() {
    t.app.state<jira::ClientOptions>() =
        jira::ClientOptions{std::chrono::milliseconds(500), std::chrono::milliseconds(700)};
  }

  void write_config(const std::string& base_url) {
    const auto path = home.path() / ".config" / "hourlens" / "config.toml";
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path);
    out << "jira_base_url = \"" << base_url << "\"\nemail = \"me@example.com\"\napi_token = \"token-123\"\n";
    out.close();
    ASSERT_TRUE(jira::load_jira_config().has_value());
  }

  std::string create(const std::string& issue_id, const std::string& issue_key, std::int64_t start,
                     std::int64_t duration, std::optional<std::string> comment = std::nullopt) {
    auto id = cache::create_worklog_offline(*db, kAccount, issue_id, issue_key, start, duration, comment);
    EXPECT_TRUE(id.has_value()) << (id ? "" : cache::to_string(id.error()));
    return id.value_or("");
  }

  std::vector<cache::PendingWriteRow> writes() {
    auto rows = cache::list_pending_writes(*db);
    EXPECT_TRUE(rows.has_value());
    return rows.value_or(std::vector<cache::PendingWriteRow>{});
  }

  cache::PendingWriteRow only_write() {
    auto rows = writes();
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? cache::PendingWriteRow{} : rows.front();
  }

  std::optional<cache::WorklogRow> row(const std::string& worklog_id) {
    auto found = cache::get_worklog_row(*db, worklog_id);
    EXPECT_TRUE(found.has_value());
    return found.value_or(std::nullopt);
  }

  std::vector<testing::RecordedEvent> events_named(const std::string& name) const {
    std::vector<testing::RecordedEvent> out;
    for (auto& e : t.backend->events())
      if (e.name == name) out.push_back(e);
    return out;
  }

  // Runs SQL on the database file through a second connection, for the
  // situations no store operation produces (foreign rows, failing statements).
  void raw_sql(const std::string& sql) {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db_path().c_str(), &handle), SQLITE_OK);
    char* message = nullptr;
    int rc = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &message);
    std::string text = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(handle);
    ASSERT_EQ(rc, SQLITE_OK) << text;
  }
};

}  // namespace quillo::sync::test
