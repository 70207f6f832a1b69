#pragma once

#include "fake_jira.h"
#include "jira/format.h"
#include "sync/sync_loop.h"
#include "sync/sync_pass.h"
#include "sync_fixture.h"

namespace quillo::sync::test {

using fakes::Fault;
using fakes::FaultKind;
using fakes::Route;

inline constexpr std::int64_t kStart = 1'700'000'000'000;  // 2023-11-14T22:13:20Z

// SyncFixture with a fake Jira on loopback holding two issues and the
// configured user, and config.toml pointing at it.
struct JiraFixture : SyncFixture {
  fakes::FakeJira jira;

  void SetUp() override {
    SyncFixture::SetUp();
    jira.set_myself(fakes::FakeUser{
        .account_id = kAccount, .display_name = "Me", .email_address = std::nullopt, .avatar_urls = {}});
    jira.seed_issue(fakes::make_issue("10001", "AB-1", "First"));
    jira.seed_issue(fakes::make_issue("10002", "CD-2", "Second"));
    jira.start();
    write_config(jira.base_url());
  }

  // One pass, and whatever it starts, on this thread.
  void run_pass() {
    spawn_sync_pass(t.app);
    t.runner->run_all();
  }

  // Jira is back: the loop's probe sees it and the pass it starts runs.
  void probe_and_drain() {
    sync_loop_turn(t.app);
    t.runner->run_all();
  }

  // A worklog that exists in Jira and, synced, in the store.
  std::string seed_synced(const std::string& issue_id, const std::string& issue_key, std::int64_t start,
                          std::int64_t duration) {
    const std::string id = jira.seed_worklog(fakes::FakeWorklog{
        .id = "",
        .issue_id = issue_id,
        .author_account_id = kAccount,
        .author_display_name = "Me",
        .started = jira::format_jira_started(start),
        .time_spent_seconds = static_cast<std::uint64_t>(duration),
        .comment = std::nullopt,
    });
    auto stored = cache::replace_synced_worklogs(
        *db, issue_id,
        {cache::FetchedWorklog{id, issue_id, issue_key, kAccount, start, duration, std::nullopt}});
    EXPECT_TRUE(stored.has_value());
    return id;
  }

  std::vector<std::string> posted_issue_paths() const {
    std::vector<std::string> out;
    for (const auto& r : jira.requests(Route::AddWorklog)) out.push_back(r.path);
    return out;
  }
};

}  // namespace quillo::sync::test
