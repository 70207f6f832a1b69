/*
 * Runs the issue commands against a fake Jira, a temporary cache database and a test clock, and
 * checks what they answer, send and store. The fake records its requests, so a test can tell an
 * answer fetched from Jira from one read out of the cache. Connectivity is shared state: a dropped
 * connection switches it off, and later searches then skip Jira. Tables run their rows on one
 * fixture, so recorded requests are cleared between rows that count them. The browser context
 * tests use no Jira and set the heartbeat's age against the test clock.
 */
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "cache/cache.h"
#include "commands/browser_context.h"
#include "commands/issue_cache.h"
#include "commands/issue_records.h"
#include "commands/issue_search.h"
#include "commands/states.h"
#include "jira/account.h"
#include "jira_fixture.h"

namespace quillo::testing {
namespace {

using nlohmann::json;

// The JSON answer of a list of issue records, keys in their fixed order.
std::string records_text(const std::vector<cache::IssueRecord>& records) {
  // ordered_json keeps the order in which keys were inserted. The plain json type sorts them by
  // name, which would break the comparisons with literal text below.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& r : records) out.push_back(cache::to_json(r));
  return out.dump();
}

// Keeps the answer's order, so a comparison checks ranking as well as membership.
std::vector<std::string> keys_of(const std::vector<cache::IssueRecord>& records) {
  std::vector<std::string> keys;
  for (const auto& r : records) keys.push_back(r.issue_key);
  return keys;
}

// Dropped characters leave no blank behind, so quotes inside a word close up: ab"c\d'e becomes
// abcde. Trimming covers Unicode blanks too, here U+3000 in front and U+00A0 behind, while blanks
// between words stay as typed, even doubled.
TEST(SearchQueryCleaning, keeps_letters_digits_blanks_and_key_punctuation) {
  struct Case {
    const char* name;
    const char* input;
    const char* cleaned;
  } cases[] = {
      {"plain_text", "login page", "login page"},
      {"quotes_and_backslash_dropped", "ab\"c\\d'e", "abcde"},
      {"jql_operators_dropped", "a*~()[]{}=!<>&|^%$#@,;:?/+b", "ab"},
      {"only_syntax_gives_empty", "\"*()[]\"", ""},
      {"outer_blanks_trimmed_inner_kept", "  ABC-123  ", "ABC-123"},
      {"inner_blanks_kept", "a  b", "a  b"},
      {"dot_dash_underscore_kept", "a.b-c_d", "a.b-c_d"},
      {"accented_and_non_latin_letters_kept", "Ärger 東京", "Ärger 東京"},
      {"unicode_blank_trimmed", "\u3000abc\u00a0", "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(commands::normalize_search_query(c.input), c.cleaned) << c.name;
}

// A key is a letter-led project part, one dash, then digits to the end. Underscores may appear in
// the project part, but a leading digit, a second dash or a trailing letter rules the text out.
// Non-ASCII letters such as Ä fail here although the query cleaning keeps them.
TEST(SearchQueryCleaning, key_form_table) {
  struct Case {
    const char* text;
    bool key_form;
  } cases[] = {
      {"ABC-123", true}, {"abc-7", true},   {"A_B-42", true},   {"ABC-12a", false}, {"-123", false},
      {"ABC-", false},   {"1ABC-2", false}, {"ABC-1-2", false}, {"ÄBC-1", false},   {"ABC 123", false},
  };
  for (const auto& c : cases) EXPECT_EQ(commands::looks_like_issue_key(c.text), c.key_form) << c.text;
}

class IssueCommandsTest : public JiraCommandsTest {
 protected:
  // Sets only key, id and summary. The remaining fields stay unset and are left out of the JSON,
  // which is why records made from these rows print three keys.
  void cache_issue(const std::string& key, const std::string& id, const std::string& summary) {
    cache::IssueCacheRow row;
    row.issue_key = key;
    row.issue_id = id;
    row.summary = summary;
    ASSERT_TRUE(cache::upsert_issue(db(), row));
  }
  // Lists the queries in the order the fake recorded them. An empty list means no search was sent,
  // and a body without "jql" makes at() throw and so fails the test.
  std::vector<std::string> search_jqls() {
    std::vector<std::string> out;
    for (const auto& r : jira.requests(fakes::Route::Search)) out.push_back(json::parse(r.body).at("jql"));
    return out;
  }
};

TEST_F(IssueCommandsTest, search_sends_the_cleaned_jql_the_fake_received) {
  struct Case {
    const char* name;
    const char* query;
    std::vector<std::string> jql;
  } cases[] = {
      {"key_form", "  ABC-123 ", {"(key = \"ABC-123\" OR summary ~ \"ABC-123*\") ORDER BY updated DESC"}},
      {"text_form", "log\"in\\ page", {"summary ~ \"login page*\" ORDER BY updated DESC"}},
      {"only_syntax_sends_nothing", "\"*()\"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the exact comparison below would also see the queries of earlier rows.
    jira.clear_requests();
    (void)commands::search_jira_issues(app(), c.query);
    EXPECT_EQ(search_jqls(), c.jql);
    for (const auto& r : jira.requests(fakes::Route::Search))
      EXPECT_EQ(json::parse(r.body).at("maxResults"), 50);
  }
}

// PROJ-1 is known to both sides with different summaries. It must appear once, with Jira's text
// and ahead of PROJ-2, which only the cache knows.
TEST_F(IssueCommandsTest, search_answers_jira_hits_then_other_cache_matches) {
  jira.seed_issue(issue("1", "PROJ-1", "From Jira"));
  jira.set_search_result(std::vector<std::string>{"PROJ-1"});
  cache_issue("PROJ-1", "1", "cached one");
  cache_issue("PROJ-2", "2", "cached two");
  const auto found = commands::search_jira_issues(app(), "PROJ");
  EXPECT_EQ(keys_of(found), (std::vector<std::string>{"PROJ-1", "PROJ-2"}));
  EXPECT_EQ(found[0].summary, "From Jira");
}

// The apostrophe is the point: cleaning would turn it's into its, which does not occur in "it's
// here". A hit therefore shows that the cache is searched with the text as typed.
TEST_F(IssueCommandsTest, offline_search_answers_the_cache_at_once_for_the_text_as_typed) {
  cache_issue("PROJ-1", "1", "it's here");
  set_online(false);
  EXPECT_EQ(keys_of(commands::search_jira_issues(app(), "it's")), std::vector<std::string>{"PROJ-1"});
  EXPECT_EQ(jira.request_count(), 0u);
}

TEST_F(IssueCommandsTest, transport_failure_marks_offline_so_the_next_keystroke_waits_for_nothing) {
  cache_issue("PROJ-1", "1", "cached");
  // The fault applies to one search only. A second request would get through, so the zero count at
  // the end comes from the offline flag and not from the fault.
  jira.fail_next(fakes::Fault::of(fakes::FaultKind::Drop), 1, fakes::Route::Search);
  EXPECT_EQ(keys_of(commands::search_jira_issues(app(), "PROJ")), std::vector<std::string>{"PROJ-1"});
  EXPECT_FALSE(online());
  jira.clear_requests();
  (void)commands::search_jira_issues(app(), "PROJ");
  EXPECT_EQ(jira.request_count(), 0u);
}

// An empty answer from Jira is still an answer. The cached row is there to show that it is not
// used as a fallback.
TEST_F(IssueCommandsTest, my_open_issues_from_jira_even_when_empty) {
  jira.set_search_result(std::vector<std::string>{});
  cache_issue("PROJ-1", "1", "cached");
  auto found = commands::get_my_open_issues(app());
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(found->empty());
  EXPECT_EQ(search_jqls(), std::vector<std::string>{
                               "assignee = currentUser() AND statusCategory != Done ORDER BY updated DESC"});
}

// Unlike the searches above, which return a plain list, this command can fail, and a missing
// configuration surfaces as an error. Only the prefix is compared; the full text is printed on
// failure.
TEST_F(IssueCommandsTest, my_open_issues_without_configuration_answers_the_config_error) {
  remove_config();
  auto found = commands::get_my_open_issues(app());
  ASSERT_FALSE(found);
  EXPECT_TRUE(found.error().starts_with("Config error: ")) << found.error();
}

// Suggestions need to know whose they are, and an id already held in the shared state is reused
// without asking Jira.
TEST_F(IssueCommandsTest, suggestions_with_a_held_account_send_no_request) {
  account->id = "acc-1";
  ASSERT_TRUE(commands::get_suggested_issues(app()));
  EXPECT_EQ(jira.request_count(), 0u);
}

// With no id held, exactly one Myself request fetches it, and the answer is written back to the
// shared state, so a later call falls under the case above.
TEST_F(IssueCommandsTest, suggestions_without_account_ask_myself_and_hold_the_id) {
  account->id.reset();
  ASSERT_TRUE(commands::get_suggested_issues(app()));
  EXPECT_EQ(jira.request_count(fakes::Route::Search), 0u);
  EXPECT_EQ(jira.request_count(fakes::Route::Myself), 1u);
  EXPECT_EQ(account->id, "acc-1");
}

// An unknown key is a success holding no id, not an error. The last row asks offline for PROJ-2,
// which an earlier row had already resolved through Jira, and still gets null: a lookup does not
// put its result into the cache. The order of the rows matters for that.
TEST_F(IssueCommandsTest, resolve_issue_id_table) {
  cache_issue("PROJ-1", "111", "cached");
  jira.seed_issue(issue("222", "PROJ-2", "remote"));
  struct Case {
    const char* name;
    const char* key;
    bool online;
    std::optional<std::string> id;
    std::size_t requests;
  } cases[] = {
      {"cached_key_needs_no_request", "PROJ-1", true, "111", 0},
      {"uncached_key_from_jira", "PROJ-2", true, "222", 1},
      {"unknown_key_is_null", "PROJ-9", true, std::nullopt, 1},
      {"uncached_key_offline_is_null_at_once", "PROJ-2", false, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_online(c.online);
    jira.clear_requests();
    auto id = commands::resolve_issue_id_by_key(app(), c.key);
    // Two layers are checked: the command must succeed first, and only then is the optional id
    // inside compared.
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(*id, c.id);
    EXPECT_EQ(jira.request_count(), c.requests);
  }
}

// A parent counts as the epic when its type name is "epic" in any letter case; it then supplies
// both key and summary and beats customfield_10014. "Epics" is no match, so the link field decides
// and supplies a key without a summary. An empty link is kept as an empty epicKey, whereas a null
// link leaves the key out.
TEST_F(IssueCommandsTest, jira_hits_become_records_with_the_epic_rule) {
  struct Case {
    const char* name;
    json fields;
    const char* record;
  } cases[] = {
      {"epic_parent_wins_over_link",
       {{"summary", "s"},
        {"parent",
         {{"key", "EP-1"}, {"fields", {{"summary", "Epic one"}, {"issuetype", {{"name", "EPIC"}}}}}}},
        {"customfield_10014", "OTHER-1"}},
       R"({"issueKey":"K-1","issueId":"1","summary":"s","epicKey":"EP-1","epicSummary":"Epic one"})"},
      {"story_parent_uses_link",
       {{"summary", "s"},
        {"parent", {{"key", "P-1"}, {"fields", {{"summary", "p"}, {"issuetype", {{"name", "Epics"}}}}}}},
        {"customfield_10014", ""}},
       R"({"issueKey":"K-1","issueId":"1","summary":"s","epicKey":""})"},
      {"null_link_no_epic",
       {{"summary", "s"}, {"customfield_10014", nullptr}},
       R"({"issueKey":"K-1","issueId":"1","summary":"s"})"},
      {"status_type_and_times",
       {{"summary", "s"},
        {"status", {{"statusCategory", {{"key", "done"}}}}},
        {"issuetype", {{"name", "Bug"}}},
        {"timespent", 60}},
       R"({"issueKey":"K-1","issueId":"1","summary":"s","statusCategory":"done","issueType":"Bug","timeSpent":60})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fields go through the real parser as text, so the null and empty cases are tested as
    // they would arrive from Jira.
    auto parsed = jira::read_jql_issue(json{{"id", "1"}, {"key", "K-1"}, {"fields", c.fields}}.dump());
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(records_text({commands::issue_record_from_jql(*parsed)}), std::string("[") + c.record + "]");
  }
}

// ---- the cache commands

TEST_F(IssueCommandsTest, recent_issues_limit_table_and_logged_summary) {
  // Sixty issues are more than the largest limit asked for, so the limit does the cutting.
  // Advancing the clock by a second each time gives every entry its own time and makes R-59 the
  // newest.
  for (int i = 0; i < 60; ++i) {
    const std::string key = "R-" + std::to_string(i);
    cache_issue(key, std::to_string(1000 + i), "summary " + std::to_string(i));
    ASSERT_TRUE(cache::add_recent_worklog(db(), std::to_string(1000 + i)));
    t.clock->advance(1000);
  }
  // Renamed after the work was logged. The recent list must go on showing "summary 59", the text
  // recorded at that moment.
  ASSERT_TRUE(cache::update_issue_summary(db(), "R-59", "renamed"));
  struct Case {
    const char* name;
    std::optional<std::uint32_t> limit;
    std::size_t count;
  } cases[] = {{"no_limit_gives_five", std::nullopt, 5}, {"zero_gives_one", 0u, 1}, {"fifty", 50u, 50}};
  // A missing limit means five, and zero is raised to one, so the list has a first element in each
  // row.
  for (const auto& c : cases) {
    auto recent = commands::get_recent_issues(app(), c.limit);
    ASSERT_TRUE(recent) << recent.error();
    EXPECT_EQ(recent->size(), c.count) << c.name;
    EXPECT_EQ(recent->front().summary, "summary 59") << c.name;
  }
}

// Each recent issue carries the cached issue's other fields under the key,
// id and summary its latest worklog row recorded.
TEST_F(IssueCommandsTest, recent_issues_take_the_other_fields_from_the_cache) {
  ASSERT_TRUE(cache::upsert_issue(db(), cache::IssueCacheRow{.issue_key = "D-1",
                                                             .issue_id = "71",
                                                             .summary = "old",
                                                             .status_category = "done",
                                                             .issue_type = "Bug"}));
  ASSERT_TRUE(cache::add_recent_worklog(db(), "71"));
  // The later time puts P-2 ahead of D-1 in the expected answer.
  t.clock->advance(1000);
  cache_issue("P-2", "72", "plain");
  ASSERT_TRUE(cache::add_recent_worklog(db(), "72"));
  // Changes the cached summary only. D-1 must still read "old" while its status and type come from
  // the cached issue.
  ASSERT_TRUE(cache::update_issue_summary(db(), "D-1", "renamed in the cache"));
  auto recent = commands::get_recent_issues(app(), 5u);
  ASSERT_TRUE(recent) << recent.error();
  EXPECT_EQ(
      records_text(*recent),
      R"([{"issueKey":"P-2","issueId":"72","summary":"plain"},)"
      R"({"issueKey":"D-1","issueId":"71","summary":"old","statusCategory":"done","issueType":"Bug"}])");
}

// Both rows share one key within a single batch. The batch must accept that, leave one row and
// keep the values of the last one.
TEST_F(IssueCommandsTest, upsert_batch_stores_rows_and_the_later_duplicate_wins) {
  cache::IssueCacheRow a{.issue_key = "B-1", .issue_id = "1", .summary = "first"};
  cache::IssueCacheRow b{.issue_key = "B-1", .issue_id = "1", .summary = "second"};
  commands::upsert_issues_batch(app(), {a, b});
  auto found = commands::search_issues_cache(app(), "B-1");
  ASSERT_TRUE(found);
  EXPECT_EQ(records_text(*found), R"([{"issueKey":"B-1","issueId":"1","summary":"second"}])");
}

// ---- the refresh

class RefreshTest : public IssueCommandsTest {
 protected:
  // The base set-up runs first, since it creates the database and registers the other states. 250
  // issues make two full pages of 100 and a last one of 50, so page limits and a partial page are
  // both met.
  void SetUp() override {
    IssueCommandsTest::SetUp();
    t.app.manage(status);
    for (int i = 0; i < 250; ++i) jira.seed_issue(issue(std::to_string(5000 + i), "RF-" + std::to_string(i)));
  }
  // Runs a refresh to its end and returns its progress messages as JSON text; the outcome and the
  // error reports go to the members. The after_first hook runs inside the first progress callback,
  // after page one and before page two is asked for, which lets a test plant a fault between them.
  std::vector<std::string> run(std::optional<std::uint32_t> limit, std::function<void()> after_first = {}) {
    std::vector<std::string> messages;
    result = commands::refresh_cache(
        app(),
        [&](const commands::RefreshProgress& p) {
          messages.push_back(commands::to_json(p).dump());
          if (messages.size() == 1 && after_first) after_first();
        },
        limit, [&](const std::string& text) { reports.push_back(text); });
    return messages;
  }
  std::uint32_t cached() { return *cache::count_issues(db()); }

  // The same object is registered with the app, so the tests read here what the refresh wrote.
  std::shared_ptr<commands::SyncStatus> status = std::make_shared<commands::SyncStatus>();
  commands::CommandResult<void> result;
  std::vector<std::string> reports;
};

// Limit 0 still costs one request but stores nothing. Limit 150 takes page one whole and half of
// page two: synced goes 100, then 150 with done set. Without a limit three pages give 100, 200 and
// 250. The done flag is set on the last message only.
TEST_F(RefreshTest, issue_limit_table) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> limit;
    std::vector<std::string> messages;
    std::size_t requests;
    std::uint32_t stored;
  } cases[] = {
      {"zero_one_page_nothing_stored", 0u, {R"({"synced":0,"done":true,"error":null})"}, 1, 0},
      {"one_hundred_fifty_stops_in_page_two",
       150u,
       {R"({"synced":100,"done":false,"error":null})", R"({"synced":150,"done":true,"error":null})"},
       2,
       150},
      {"no_limit_every_page",
       std::nullopt,
       {R"({"synced":100,"done":false,"error":null})", R"({"synced":200,"done":false,"error":null})",
        R"({"synced":250,"done":true,"error":null})"},
       3,
       250},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the cache so that the stored count belongs to this row alone.
    ASSERT_TRUE(cache::clear_cache(db()));
    jira.clear_requests();
    EXPECT_EQ(run(c.limit), c.messages);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(jira.request_count(fakes::Route::Search), c.requests);
    EXPECT_EQ(cached(), c.stored);
    // The test clock stands still during a refresh, so the sync time can be compared exactly with
    // now().
    EXPECT_EQ(commands::to_json(commands::get_sync_status(*status)).dump(),
              fmt::format(R"({{"isSyncing":false,"lastSyncedAt":{},"cachedCount":{},"error":null}})", now(),
                          c.stored));
    EXPECT_EQ(*cache::get_setting(db(), "last_cached_count"), std::to_string(c.stored));
  }
  for (const auto& r : jira.requests(fakes::Route::Search))
    EXPECT_EQ(json::parse(r.body).at("jql"),
              "NOT (statusCategory = \"Done\" AND updated < \"-14d\") ORDER BY updated DESC");
}

// Pages are stored as they arrive, so a failure on page two leaves the 100 rows of page one. The
// closing message repeats that count with the error and done set.
TEST_F(RefreshTest, failing_second_page_keeps_the_first_and_reports) {
  // A recognisable old time: a failed refresh must leave it alone while the cached count still
  // moves to 100.
  status->last_synced_at = 42;
  auto messages = run(
      std::nullopt, [&] { jira.fail_next(fakes::Fault::with_status(500, "boom"), 1, fakes::Route::Search); });
  EXPECT_EQ(messages,
            (std::vector<std::string>{R"({"synced":100,"done":false,"error":null})",
                                      R"({"synced":100,"done":true,"error":"API error (500): boom"})"}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "API error (500): boom");
  EXPECT_EQ(cached(), 100u);
  EXPECT_EQ(reports, std::vector<std::string>{"refresh_cache failed: API error (500): boom"});
  auto now_status = commands::get_sync_status(*status);
  EXPECT_EQ(now_status.last_synced_at, 42);
  EXPECT_EQ(now_status.cached_count, 100u);
  EXPECT_FALSE(now_status.is_syncing);
}

// Even when nothing can be fetched, one message with done set goes out, so a listener waiting for
// the end gets it.
TEST_F(RefreshTest, no_configuration_sends_one_done_message_with_the_error) {
  remove_config();
  auto messages = run(std::nullopt);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(json::parse(messages[0]).at("done").get<bool>());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Config error: "));
  EXPECT_EQ(jira.request_count(), 0u);
}

// ---- browser context

class BrowserContextTest : public CommandsTest {
 protected:
  // Stands in for a report from the browser that came in age milliseconds ago. The fields change
  // together under the mutex.
  void report(std::vector<commands::VisibleTicket> tickets, std::optional<std::string> active,
              std::int64_t age) {
    std::lock_guard lock(visible.mutex);
    visible.tickets = std::move(tickets);
    visible.active_issue = std::move(active);
    visible.last_heartbeat_ms = now() - age;
  }
  std::string context() { return commands::to_json(commands::get_browser_context(app(), visible)).dump(); }
  commands::VisibleTicketList visible;
};

// The limit is inclusive: 60,000 ms is fresh and 60,001 ms is not. A stale report loses its active
// ticket and the others together. While fresh, B-1 is shown as active and taken out of the others,
// which keep their order.
TEST_F(BrowserContextTest, freshness_at_sixty_seconds_versus_one_millisecond_more) {
  const std::vector<commands::VisibleTicket> tickets = {
      {"A-1", "1", "a"}, {"B-1", "2", "b"}, {"C-1", "3", "c"}};
  struct Case {
    const char* name;
    std::int64_t age;
    const char* context;
    bool current;
  } cases[] = {
      {"sixty_seconds_is_fresh", 60'000,
       R"({"active":{"issueKey":"B-1","issueId":"2","summary":"b"},"others":[{"issueKey":"A-1","issueId":"1","summary":"a"},{"issueKey":"C-1","issueId":"3","summary":"c"}]})",
       true},
      {"one_more_millisecond_is_stale", 60'001, R"({"active":null,"others":[]})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    report(tickets, "B-1", c.age);
    EXPECT_EQ(context(), c.context);
    EXPECT_EQ(commands::get_current_visible_ticket(app(), visible).has_value(), c.current);
  }
}

// The page's summary beats the cached one, and the status is added from the cache. The ticket is
// listed twice on purpose: one entry becomes the active one and the other stays among the others.
TEST_F(BrowserContextTest, ticket_summary_wins_and_cached_fields_join) {
  cache::IssueCacheRow row{
      .issue_key = "A-1", .issue_id = "1", .summary = "cached", .status_category = "new"};
  ASSERT_TRUE(cache::upsert_issue(db(), row));
  report({{"A-1", "1", "page"}, {"A-1", "1", "page"}}, "A-1", 0);
  EXPECT_EQ(context(),
            R"({"active":{"issueKey":"A-1","issueId":"1","summary":"page","statusCategory":"new"},)"
            R"("others":[{"issueKey":"A-1","issueId":"1","summary":"page","statusCategory":"new"}]})");
}

// A list that was never filled gives an empty context and heartbeat 0. The pending payload is
// handed out once; the second read finds JSON null.
TEST_F(BrowserContextTest, before_any_report_and_pending_oauth_once) {
  EXPECT_EQ(context(), R"({"active":null,"others":[]})");
  EXPECT_EQ(commands::get_extension_last_heartbeat(visible), 0);
  commands::PendingOauth pending;
  pending.payload = json{{"code", "x"}};
  EXPECT_EQ(commands::get_pending_oauth(pending), (json{{"code", "x"}}));
  EXPECT_EQ(commands::get_pending_oauth(pending), nullptr);
}

}  // namespace
}  // namespace quillo::testing
