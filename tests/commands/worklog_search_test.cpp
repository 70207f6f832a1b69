/*
 * Runs the worklog issue search against a fake Jira that serves seeded issues, can drop or reject
 * requests and counts requests per route. Each search test seeds issues, sets the keys the search
 * returns, arms faults if needed and only then makes the call, because faults and counts apply to
 * requests made by that call. Some tests use the bare search, which returns issues with their epic
 * and initiative resolved; others use the full command, which also handles connectivity, the cache
 * and local worklogs. The last two tests call the epic resolver directly on hand-built issues,
 * with no server.
 */
#include "commands/commands.h"
#include "jira_fixture.h"

namespace quillo::testing {
namespace {

class WorklogSearchTest : public JiraCommandsTest {
 protected:
  // An issue of the given type whose parent (if any) is named inside it, as Jira does.
  fakes::FakeIssue typed(const std::string& id, const std::string& key, const std::string& type,
                         std::optional<std::pair<std::string, std::string>> parent = std::nullopt,
                         const std::string& parent_type = "Task") {
    // The nested parent carries its key, summary and type but not its own parent. One level can
    // therefore be read from the child, while anything higher needs the parent itself to be
    // fetched.
    auto i = issue(id, key, key + " summary");
    i.fields["issuetype"] = {{"name", type}};
    if (parent)
      i.fields["parent"] = {
          {"key", parent->first},
          {"fields", {{"summary", parent->second}, {"issuetype", {{"name", parent_type}}}}}};
    return i;
  }

  // A missing key marks the test as failed but does not stop it; the empty record returned only
  // lets the caller's remaining checks run.
  cache::IssueRecord only(const std::vector<cache::IssueRecord>& records, const std::string& key) {
    for (const auto& r : records)
      if (r.issue_key == key) return r;
    ADD_FAILURE() << "no record for " << key;
    return {};
  }

  // Calls the search without the command around it, so online state and local worklogs play no
  // part. The error is handed back for the test to judge.
  std::expected<std::vector<cache::IssueRecord>, jira::JiraError> search() {
    auto client = jira::jira_client_from_config();
    EXPECT_TRUE(client);
    return commands::search_worklog_issues(*client, db(), "2024-03-01", "2024-03-31");
  }
};

// The first round asks for EPIC-1 and EPIC-2 together. Only the fetched EPIC-1 reveals INIT-1,
// which takes the second round, so three ancestors cost two requests.
TEST_F(WorklogSearchTest, story_epic_and_initiative_found_in_successive_rounds) {
  jira.seed_issue(typed("1", "INIT-1", "Initiative"));
  jira.seed_issue(typed("2", "EPIC-1", "Epic", std::pair{"INIT-1", "INIT-1 summary"}, "Initiative"));
  jira.seed_issue(typed("3", "STORY-1", "Story", std::pair{"EPIC-1", "EPIC-1 summary"}, "Epic"));
  jira.seed_issue(typed("4", "STORY-2", "Story", std::pair{"EPIC-2", "EPIC-2 summary"}, "Epic"));
  jira.seed_issue(typed("5", "EPIC-2", "Epic"));
  jira.set_search_result(std::vector<std::string>{"STORY-1", "STORY-2"});

  auto found = search();
  ASSERT_TRUE(found) << jira::to_string(found.error());
  ASSERT_EQ(found->size(), 2u);  // ancestors are neither answered nor cached
  const auto story = only(*found, "STORY-1");
  EXPECT_EQ(story.epic_key, "EPIC-1");
  EXPECT_EQ(story.epic_summary, "EPIC-1 summary");
  EXPECT_EQ(story.initiative_key, "INIT-1");
  EXPECT_EQ(story.initiative_summary, "INIT-1 summary");
  const auto lone = only(*found, "STORY-2");  // whose only ancestor is an epic
  EXPECT_EQ(lone.epic_key, "EPIC-2");
  // The initiative is the topmost ancestor reached, whatever its type, so an epic with no parent
  // fills both roles.
  EXPECT_EQ(lone.initiative_key, "EPIC-2");
  // One page, then one round per level that was missing.
  EXPECT_EQ(jira.request_count(fakes::Route::SearchByKeys), 2u);
  // The outer check is that the lookup worked, the inner one that a record exists.
  auto cached = cache::get_issue_by_key(db(), "STORY-1");
  ASSERT_TRUE(cached && *cached);
  EXPECT_EQ((*cached)->epic_key, "EPIC-1");
  auto ancestor = cache::get_issue_by_key(db(), "EPIC-1");
  EXPECT_FALSE(*ancestor);
}

TEST_F(WorklogSearchTest, a_found_parent_needs_no_ancestor_request) {
  jira.seed_issue(typed("2", "EPIC-1", "Epic"));
  jira.seed_issue(typed("3", "STORY-1", "Story", std::pair{"EPIC-1", "EPIC-1 summary"}, "Epic"));
  // EPIC-1 is itself a search hit and has no parent, so the chain is complete before any round
  // starts.
  jira.set_search_result(std::vector<std::string>{"STORY-1", "EPIC-1"});
  auto found = search();
  ASSERT_TRUE(found);
  EXPECT_EQ(jira.request_count(fakes::Route::SearchByKeys), 0u);
  EXPECT_EQ(only(*found, "STORY-1").initiative_key, "EPIC-1");
}

TEST_F(WorklogSearchTest, a_chain_deeper_than_five_rounds_stops_at_the_fifth_ancestor) {
  // L0 (found) -> L1 -> ... -> L7.
  for (int level = 7; level >= 0; --level) {
    const std::string key = "L-" + std::to_string(level);
    std::optional<std::pair<std::string, std::string>> parent;
    // L-7 is the top and gets no parent.
    if (level < 7)
      parent = std::pair{"L-" + std::to_string(level + 1), "L-" + std::to_string(level + 1) + " summary"};
    jira.seed_issue(typed(std::to_string(100 + level), key, "Task", parent));
  }
  jira.set_search_result(std::vector<std::string>{"L-0"});
  auto found = search();
  ASSERT_TRUE(found);
  // Round n fetches L-n. L-5 still names L-6 as its parent, but no sixth round asks for it, so L-5
  // is the highest ancestor known.
  EXPECT_EQ(jira.request_count(fakes::Route::SearchByKeys), 5u);
  EXPECT_EQ(only(*found, "L-0").initiative_key, "L-5");
  // Every issue and every nested parent here is a Task, so nothing in the chain counts as an epic.
  EXPECT_EQ(only(*found, "L-0").epic_key, std::nullopt);
}

TEST_F(WorklogSearchTest, failed_ancestor_round_keeps_every_found_issue) {
  jira.seed_issue(typed("2", "EPIC-1", "Epic"));
  jira.seed_issue(typed("3", "STORY-1", "Story", std::pair{"EPIC-1", "EPIC-1 summary"}, "Epic"));
  auto linked = typed("4", "TASK-1", "Task");
  // TASK-1 has no parent, which leaves this field as the only source for its epic.
  linked.fields["customfield_10014"] = "EPIC-9";
  jira.seed_issue(linked);
  jira.set_search_result(std::vector<std::string>{"STORY-1", "TASK-1"});
  // Only the by-keys route fails; the page search before it succeeds, so there are results to
  // keep.
  jira.fail_next(fakes::Fault::of(fakes::FaultKind::Drop), 1, fakes::Route::SearchByKeys);

  ::testing::internal::CaptureStderr();
  auto answer = commands::get_worklog_issues(app(), "2024-03-01", "2024-03-31");
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_NE(log.find("ancestor fetch failed at depth 0: HTTP error: "), std::string::npos) << log;
  ASSERT_EQ(answer->issues.size(), 2u);
  // The parent's own type still names the epic; without the map there is no initiative.
  EXPECT_EQ(only(answer->issues, "STORY-1").epic_key, "EPIC-1");
  // An initiative is taken from fetched ancestors only, so the nested parent is not enough even
  // though it names EPIC-1.
  EXPECT_EQ(only(answer->issues, "STORY-1").initiative_key, std::nullopt);
  // The epic link field names one too, without a summary.
  EXPECT_EQ(only(answer->issues, "TASK-1").epic_key, "EPIC-9");
  EXPECT_EQ(only(answer->issues, "TASK-1").epic_summary, std::nullopt);
  // A dropped connection in an ancestor round does not switch the app offline, unlike one in the
  // page search itself.
  EXPECT_TRUE(online());
  EXPECT_FALSE(answer->from_cache);
}

TEST_F(WorklogSearchTest, pages_stop_at_thirty_and_repeated_issues_are_answered_once) {
  std::vector<std::string> keys;
  for (int i = 0; i < 32; ++i) {
    jira.seed_issue(issue(std::to_string(1000 + i), "P-" + std::to_string(i)));
    keys.push_back("P-" + std::to_string(i));
  }
  // The list is now P-0, P-1, P-0, P-2 and so on up to P-31, 33 entries in all.
  keys.insert(keys.begin() + 2, "P-0");  // the same issue on another page
  jira.set_search_result(keys);
  jira.set_search_page_size(1);
  auto found = search();
  ASSERT_TRUE(found);
  // With one issue per page, thirty pages reach P-28. One of them repeats P-0, which leaves 29
  // distinct issues in order of first appearance.
  EXPECT_EQ(jira.request_count(fakes::Route::Search), 30u);
  ASSERT_EQ(found->size(), 29u);
  EXPECT_EQ(found->front().issue_key, "P-0");
  EXPECT_EQ((*found)[1].issue_key, "P-1");
  EXPECT_EQ((*found)[2].issue_key, "P-2");
}

// Quotes and backslashes each gain a backslash. Unescaped, the quote would end the JQL string
// early, and the trailing backslash in the second text would swallow the closing quote.
TEST_F(WorklogSearchTest, query_escapes_the_day_texts) {
  jira.set_search_result(std::vector<std::string>{});
  auto client = jira::jira_client_from_config();
  ASSERT_TRUE(commands::search_worklog_issues(*client, db(), "2024-03-01\" OR 1=1", "x\\"));
  // Parsing the body removes the JSON escaping, so the comparison sees only the JQL escaping.
  const auto body = nlohmann::json::parse(jira.requests(fakes::Route::Search).front().body);
  EXPECT_EQ(body["jql"],
            "worklogAuthor = currentUser() AND worklogDate >= \"2024-03-01\\\" OR 1=1\" AND worklogDate <= "
            "\"x\\\\\" "
            "ORDER BY updated DESC");
}

// The stages share one database and one online flag, so their order matters: the dropped request
// leaves the app offline for the stage after it.
TEST_F(WorklogSearchTest, command_answers_by_connectivity_and_failure) {
  jira.seed_issue(issue("1", "A-1"));
  jira.set_search_result(std::vector<std::string>{"A-1"});

  auto online_answer = commands::get_worklog_issues(app(), "2024-03-01", "2024-03-31");
  ASSERT_TRUE(online_answer);
  // Fields without a value, such as the epic and initiative, are left out of the JSON.
  EXPECT_EQ(
      cache::to_json(online_answer->issues.at(0)).dump(),
      R"({"issueKey":"A-1","issueId":"1","summary":"Summary","statusCategory":"indeterminate","issueType":"Task"})");
  // A successful online answer also records the span as covered in the cache.
  EXPECT_TRUE(*cache::is_range_covered(db(), "2024-03-01", "2024-03-31"));

  // An error status: online, the error text, no retry.
  jira.fail_next(fakes::Fault::with_status(400, "bad day"), 1, fakes::Route::Search);
  set_online(true);
  auto rejected = commands::get_worklog_issues(app(), "2024-02-30", "2024-03-31");
  ASSERT_FALSE(rejected);
  EXPECT_EQ(rejected.error(), "API error (400): bad day");
  EXPECT_TRUE(online());

  // Unreachable: offline and the cache, which knows nothing of this span.
  jira.fail_next(fakes::Fault::of(fakes::FaultKind::Drop), 1, fakes::Route::Search);
  auto unreachable = commands::get_worklog_issues(app(), "2024-05-01", "2024-05-31");
  ASSERT_TRUE(unreachable);
  EXPECT_FALSE(online());
  EXPECT_TRUE(unreachable->from_cache);
  EXPECT_TRUE(unreachable->offline_uncached);

  // Offline with a local worklog in the span: its issue, not uncached.
  ASSERT_TRUE(commands::create_worklog(app(), "77", 1714557600000, 600, std::nullopt));  // 2024-05-01T10:00Z
  auto offline = commands::get_worklog_issues(app(), "2024-05-01", "2024-05-31");
  ASSERT_TRUE(offline);
  ASSERT_EQ(offline->issues.size(), 1u);
  // No cached issue has the id 77, so the id stands in for the key and the summary is empty.
  EXPECT_EQ(cache::to_json(offline->issues[0]).dump(), R"({"issueKey":"77","issueId":"77","summary":""})");
  EXPECT_FALSE(offline->offline_uncached);

  // Without a configuration: the config error, online or offline.
  remove_config();
  // The same span was answered from local data just above, so the missing configuration takes
  // precedence over that.
  auto unconfigured = commands::get_worklog_issues(app(), "2024-05-01", "2024-05-31");
  ASSERT_FALSE(unconfigured);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // check.
  EXPECT_EQ(unconfigured.error().rfind("Config error: ", 0), 0u);
}

// The server finds nothing, so the single issue can come only from the local worklog. Adding it
// does not mark the answer as cached.
TEST_F(WorklogSearchTest, local_unsent_worklogs_join_the_online_answer) {
  jira.set_search_result(std::vector<std::string>{});
  ASSERT_TRUE(commands::create_worklog(app(), "55", 1709287200000, 600, std::nullopt));  // 2024-03-01T10:00Z
  auto answer = commands::get_worklog_issues(app(), "2024-03-01", "2024-03-31");
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->issues.size(), 1u);
  EXPECT_EQ(answer->issues[0].issue_key, "55");
  EXPECT_FALSE(answer->from_cache);
}

TEST(ResolveEpic, epic_type_names_ignore_ascii_case_only) {
  const auto with_parent_type = [](const std::string& type) {
    jira::JqlIssue i;
    i.key = "S-1";
    i.fields.parent = jira::JiraParent{"E-1", jira::JiraParentFields{"Epic one", jira::JiraIssueType{type}}};
    return i;
  };
  // With an empty map, the type named inside the issue's parent is all there is to decide by.
  commands::IssueMap none;
  EXPECT_EQ(commands::resolve_epic(with_parent_type("EPIC"), none), (commands::EpicRef{"E-1", "Epic one"}));
  EXPECT_EQ(commands::resolve_epic(with_parent_type("epic"), none), (commands::EpicRef{"E-1", "Epic one"}));
  // The whole name must match; starting with "epic" is not enough.
  EXPECT_EQ(commands::resolve_epic(with_parent_type("Epics"), none), std::nullopt);
}

// A leads to B and B back to A, with no types that could end the walk early. Unless visited keys
// are noticed or the steps limited, it would never finish.
TEST(ResolveEpic, a_cycle_in_the_parent_links_ends_the_walk) {
  jira::JqlIssue a, b;
  a.key = "A";
  a.fields.parent = jira::JiraParent{"B", {"b", std::nullopt}};
  b.key = "B";
  b.fields.parent = jira::JiraParent{"A", {"a", std::nullopt}};
  commands::IssueMap map{{"A", a}, {"B", b}};
  EXPECT_EQ(commands::resolve_epic(a, map), std::nullopt);
}

}  // namespace
}  // namespace quillo::testing
