/*
 * Gives command tests a Jira server to talk to and a client set up to reach it. The server starts
 * first because the saved configuration holds its base address, which is known from the running
 * server. Helpers put data on the server or straight into the local cache, so a test chooses which
 * side knows a worklog.
 */
#pragma once

#include <cstdlib>
#include <string>

#include "fake_jira.h"
#include "fixture.h"
#include "jira/jira.h"

namespace quillo::testing {

// CommandsTest plus a fake Jira on loopback, configured through a config file
// under a temporary HOME, and short client time-outs.
class JiraCommandsTest : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    jira.start();
    write_config();
    t.app.manage<jira::ClientOptions>(std::make_shared<jira::ClientOptions>(
        jira::ClientOptions{std::chrono::milliseconds(2000), std::chrono::milliseconds(3000)}));
  }

  void TearDown() override {
    // Pending faults go first so none is left for requests made while the base fixture shuts down.
    // The server stops last, so it can still answer until then.
    jira.clear_faults();
    CommandsTest::TearDown();
    jira.stop();
  }

  void write_config() {
    auto saved =
        jira::save_jira_config(jira.base_url(), "user@example.com", "token-1", std::nullopt, std::nullopt);
    ASSERT_TRUE(saved) << jira::to_string(saved.error());
  }
  void remove_config() { ASSERT_TRUE(jira::delete_jira_config()); }

  bool online() {
    // The flag is shared with the commands under this mutex, so tests read it through here and not
    // directly.
    std::lock_guard lock(connectivity->mutex);
    return connectivity->online;
  }

  fakes::FakeIssue issue(const std::string& id, const std::string& key,
                         const std::string& summary = "Summary") {
    return fakes::make_issue(id, key, summary);
  }

  std::string seed_jira_worklog(const std::string& issue_id, const std::string& started,
                                std::uint64_t seconds, std::optional<nlohmann::json> comment = std::nullopt) {
    fakes::FakeWorklog w;
    w.issue_id = issue_id;
    w.started = started;
    w.time_spent_seconds = seconds;
    w.comment = std::move(comment);
    return jira.seed_worklog(w);
  }

  // Cached synced rows, as a fetch would have stored them.
  void cache_synced(const std::string& issue_id, const std::string& issue_key,
                    const std::vector<std::pair<std::string, std::int64_t>>& id_and_start) {
    // The rows share one author, a length of 600 seconds and no comment; id and start are what a
    // test varies.
    std::vector<cache::FetchedWorklog> rows;
    for (const auto& [id, start] : id_and_start)
      rows.push_back(cache::FetchedWorklog{id, issue_id, issue_key, "acc-1", start, 600, std::nullopt});
    ASSERT_TRUE(cache::replace_synced_worklogs(db(), issue_id, rows));
  }

  fakes::FakeJira jira;
};

}  // namespace quillo::testing
