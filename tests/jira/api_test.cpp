/*
 * Checks the Jira client from both ends: what its functions return, and the requests that the fake
 * Jira server recorded on the way. Tests seed data or queue canned answers on fake_, call a jira_
 * function with client(), then read the result and fake_.requests(). Queued answers are used up in
 * order, one per matching request, so tests that loop over cases clear the recorded requests
 * before each case, and the paging loops also clear leftover answers after it. Worklog paging,
 * request bodies and avatar downloads get the closest look.
 */
#include <gtest/gtest.h>

#include "jira_fixture.h"
#include "test_support.h"

namespace quillo::jira {
namespace {

using fakes::FakeWorklog;
using fakes::Fault;
using fakes::FaultKind;
using fakes::Route;

// The order counts: the search test compares whole bodies as text, so a reordered list fails there
// even though it means the same as JSON.
const std::string kFields =
    R"(["summary","status","priority","assignee","parent","issuetype","timespent","aggregatetimespent","timeoriginalestimate","timeestimate","customfield_10014"])";

// One page of a worklog listing, written by hand so that ids can repeat and "total" can be missing
// altogether. With no ids and a total of 5 it gives {"total":5,"worklogs":[]}.
std::string page_json(const std::vector<std::string>& ids, std::optional<int> total) {
  std::string list;
  for (const auto& id : ids) {
    if (!list.empty()) list += ",";
    list +=
        R"({"id":")" + id +
        R"(","issueId":"10001","author":{"accountId":"acc-1"},"started":"2024-03-01T09:00:00.000+0000","timeSpentSeconds":60})";
  }
  std::string out = "{";
  if (total) out += R"("total":)" + std::to_string(*total) + ",";
  return out + R"("worklogs":[)" + list + "]}";
}

class JiraApi : public JiraFixture {};

TEST_F(JiraApi, myself_sends_authorization_and_accept_and_reads_the_user) {
  // The user is given no e-mail address, so the result must leave it unset and still be read
  // without an error.
  fake_.set_myself({"acc-9", "Nine", std::nullopt, {{"48x48", "https://x/48.png"}}});
  auto user = jira_get_myself(client());
  ASSERT_TRUE(user) << to_string(user.error());
  EXPECT_EQ(user->account_id, "acc-9");
  EXPECT_FALSE(user->email_address);
  EXPECT_EQ(user->avatar_urls.at("48x48"), "https://x/48.png");
  const auto r = fake_.requests().at(0);
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.path, "/rest/api/3/myself");
  EXPECT_EQ(r.header("authorization"), "Basic " + base64_encode(std::string(kEmail) + ":" + kToken));
  EXPECT_EQ(r.header("accept"), "application/json");
}

TEST_F(JiraApi, single_issue_asks_for_the_eleven_fields_in_order) {
  auto issue = jira_get_issue(client(), "PROJ-1");
  ASSERT_TRUE(issue) << to_string(issue.error());
  EXPECT_EQ(issue->id, "10001");
  EXPECT_EQ(issue->fields.summary, "First issue");
  // Compared as sent, so the commas must go out as they are and not percent-encoded.
  EXPECT_EQ(fake_.requests().at(0).query,
            "fields=summary,status,priority,assignee,parent,issuetype,timespent,aggregatetimespent,"
            "timeoriginalestimate,timeestimate,customfield_10014");
}

// Three pages of 5000, 5000 and 10 rows make up the total of 10010. The ids run on from page to
// page, so dropping duplicates removes nothing and the size shows that every row arrived.
TEST_F(JiraApi, worklog_listing_pages_until_total) {
  int next = 0;
  for (const int size : {5000, 5000, 10}) {
    std::vector<std::string> ids;
    for (int i = 0; i < size; ++i) ids.push_back(std::to_string(++next));
    // A "fault" with status 200 is simply a canned answer, used here in place of the fake's own
    // listing.
    fake_.fail_next(Fault::with_status(200, page_json(ids, 10010)), 1, Route::ListWorklogs);
  }
  auto all = jira_get_issue_worklogs(client(), "PROJ-1");
  ASSERT_TRUE(all) << to_string(all.error());
  EXPECT_EQ(all->size(), 10010U);
  const auto pages = fake_.requests(Route::ListWorklogs);
  ASSERT_EQ(pages.size(), 3U);
  EXPECT_EQ(pages[0].query, "startAt=0&maxResults=5000");
  EXPECT_EQ(pages[1].query, "startAt=5000&maxResults=5000");
  EXPECT_EQ(pages[2].query, "startAt=10000&maxResults=5000");
}

// The listing ends when the rows received reach the total, when a page is empty, or after the
// first page if no total is given. In the duplicate case 2 + 2 rows reach the total of 4 after two
// requests although only three ids differ; counting distinct ids would ask for a third page.
TEST_F(JiraApi, worklog_listing_stops_and_deduplicates) {
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    std::size_t requests;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"total_reached_in_one_page", {page_json({"1", "2", "3"}, 3)}, 1, {"1", "2", "3"}},
      {"empty_page_ends_even_below_total", {page_json({"1"}, 5), page_json({}, 5)}, 2, {"1"}},
      {"no_total_ends_after_first_page", {page_json({"1", "2"}, std::nullopt)}, 1, {"1", "2"}},
      {"duplicate_across_pages_kept_once",
       {page_json({"1", "2"}, 4), page_json({"2", "3"}, 4)},
       2,
       {"1", "2", "3"}},
  };
  for (const auto& c : cases) {
    fake_.clear_requests();
    for (const auto& answer : c.answers)
      fake_.fail_next(Fault::with_status(200, answer), 1, Route::ListWorklogs);
    auto all = jira_get_issue_worklogs(client(), "10001");
    ASSERT_TRUE(all) << c.name << ": " << to_string(all.error());
    std::vector<std::string> ids;
    for (const auto& w : *all) ids.push_back(w.id);
    // Ids are compared in order: the first sighting of a row fixes its place, and a repeat is
    // dropped.
    EXPECT_EQ(ids, c.ids) << c.name;
    EXPECT_EQ(fake_.request_count(Route::ListWorklogs), c.requests) << c.name;
    // A case that made fewer requests than it queued answers would otherwise hand the rest to the
    // next case.
    fake_.clear_faults();
  }
}

TEST_F(JiraApi, worklog_listing_asks_the_next_page_from_the_rows_received_not_the_page_size) {
  // Jira may answer fewer rows than maxResults before the total is reached; the
  // next page starts after the rows received, whatever the page size asked for.
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    std::vector<std::string> queries;
  };
  // In the three-page case each page holds one row of three, so the starts are 0, 1 and 2.
  // Stepping by the page size would ask for startAt=5000 and miss the rows in between.
  const Case cases[] = {
      {"short_first_page",
       {page_json({"1", "2"}, 5), page_json({"3", "4", "5"}, 5)},
       {"startAt=0&maxResults=5000", "startAt=2&maxResults=5000"}},
      {"three_short_pages",
       {page_json({"1"}, 3), page_json({"2"}, 3), page_json({"3"}, 3)},
       {"startAt=0&maxResults=5000", "startAt=1&maxResults=5000", "startAt=2&maxResults=5000"}},
      {"duplicate_rows_still_count_as_received",
       {page_json({"1", "2"}, 4), page_json({"2", "3"}, 4)},
       {"startAt=0&maxResults=5000", "startAt=2&maxResults=5000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.clear_requests();
    for (const auto& answer : c.answers)
      fake_.fail_next(Fault::with_status(200, answer), 1, Route::ListWorklogs);
    auto all = jira_get_issue_worklogs(client(), "10001");
    ASSERT_TRUE(all) << to_string(all.error());
    std::vector<std::string> queries;
    for (const auto& request : fake_.requests(Route::ListWorklogs)) queries.push_back(request.query);
    // Comparing the whole list also catches a request too many at the end.
    EXPECT_EQ(queries, c.queries);
    fake_.clear_faults();
  }
}

TEST_F(JiraApi, failure_on_a_later_page_fails_the_listing) {
  // One row of two, so the client has to ask for a second page. When that fails the caller gets
  // the error alone, not the row already read, and cannot take a partial listing for a full one.
  fake_.fail_next(Fault::with_status(200, page_json({"1"}, 2)), 1, Route::ListWorklogs);
  fake_.fail_next(Fault::with_status(500, "boom"), 1, Route::ListWorklogs);
  auto all = jira_get_issue_worklogs(client(), "10001");
  ASSERT_FALSE(all);
  EXPECT_EQ(to_string(all.error()), "API error (500): boom");
}

TEST_F(JiraApi, deeply_nested_worklog_answer_fails_the_request_not_the_process) {
  // Code that handles each level by a nested call could run out of stack at these depths and end
  // the process. The client must answer with a decode error instead, and the rest of the row is
  // complete, so the depth of the comment is what is tested.
  for (std::size_t levels : {std::size_t{100'000}, std::size_t{1'000'000}}) {
    const std::string deep =
        R"({"total":1,"worklogs":[{"id":"1","issueId":"10001","author":{"accountId":"acc-1"},)"
        R"("started":"2024-03-01T09:00:00.000+0000","timeSpentSeconds":60,"comment":)" +
        quillo::testing::nested_arrays(levels) + "}]}";
    fake_.fail_next(Fault::with_status(200, deep), 1, Route::ListWorklogs);
    auto all = jira_get_issue_worklogs(client(), "10001");
    ASSERT_FALSE(all) << levels;
    EXPECT_EQ(all.error().kind, JiraErrorKind::http) << levels;
    EXPECT_EQ(all.error().http.category, HttpCategory::decode) << levels;
  }
}

// Time goes out in whole minutes, rounded down but never below one: 30 becomes 60, 3599 becomes
// 3540 (59 minutes) and 61 becomes 60. The start is in milliseconds since 1970 and is written in
// UTC with its milliseconds kept, so 1700000000123 ends in 20.123.
TEST_F(JiraApi, worklog_bodies_on_the_wire) {
  struct Case {
    const char* name;
    bool update;
    // Without a start an update leaves "started" out of the body. Adding always needs one, so each
    // add case sets it.
    std::optional<std::int64_t> start;
    std::uint64_t seconds;
    // No comment and an empty one differ: the first leaves the key out, the second sends a
    // document with one empty paragraph. A line break stays inside a single text node.
    std::optional<std::string> comment;
    std::string body;
  };
  const Case cases[] = {
      {"add_without_comment", false, 1700000000123, 30, std::nullopt,
       R"({"started":"2023-11-14T22:13:20.123+0000","timeSpentSeconds":60})"},
      {"add_with_empty_comment", false, 0, 3599, "",
       R"({"started":"1970-01-01T00:00:00.000+0000","timeSpentSeconds":3540,"comment":{"content":[{"content":[],"type":"paragraph"}],"type":"doc","version":1}})"},
      {"update_without_start", true, std::nullopt, 120, "a\nb",
       R"({"timeSpentSeconds":120,"comment":{"content":[{"content":[{"text":"a\nb","type":"text"}],"type":"paragraph"}],"type":"doc","version":1}})"},
      {"update_with_start", true, 1700000000000, 61, std::nullopt,
       R"({"started":"2023-11-14T22:13:20.000+0000","timeSpentSeconds":60})"},
  };
  // The id is left empty here; the one seed_worklog returns goes into the path of the update
  // cases.
  const auto existing =
      fake_.seed_worklog(FakeWorklog{"", "10001", "acc-1", "U", "2024-03-01T09:00:00.000+0000", 60, {}});
  for (const auto& c : cases) {
    fake_.clear_requests();
    std::expected<WorklogResponse, JiraError> result =
        c.update ? jira_update_worklog(client(), "10001", existing, c.start, c.seconds, c.comment)
                 : jira_add_worklog(client(), "10001", c.start.value_or(0), c.seconds, c.comment);
    ASSERT_TRUE(result) << c.name << ": " << to_string(result.error());
    const auto r = fake_.requests().at(0);
    EXPECT_EQ(r.method, c.update ? "PUT" : "POST") << c.name;
    EXPECT_EQ(r.path,
              c.update ? "/rest/api/3/issue/10001/worklog/" + existing : "/rest/api/3/issue/10001/worklog")
        << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
    EXPECT_EQ(r.header("content-type"), "application/json") << c.name;
    EXPECT_EQ(r.header("accept"), "application/json") << c.name;
  }
}

TEST_F(JiraApi, added_worklog_is_stored_and_answered) {
  // 600 seconds are ten whole minutes, so rounding does not change them and the same number comes
  // back.
  auto created = jira_add_worklog(client(), "10001", 1700000000000, 600, std::string("notes"));
  ASSERT_TRUE(created) << to_string(created.error());
  const auto stored = fake_.worklogs("10001");
  ASSERT_EQ(stored.size(), 1U);
  EXPECT_EQ(stored[0].id, created->id);
  EXPECT_EQ(created->time_spent_seconds, 600U);
  EXPECT_EQ(stored[0].comment->at("content")[0]["content"][0]["text"], "notes");
}

TEST_F(JiraApi, delete_accepts_no_content_and_sends_no_accept) {
  const auto id =
      fake_.seed_worklog(FakeWorklog{"", "10001", "acc-1", "U", "2024-03-01T09:00:00.000+0000", 60, {}});
  ASSERT_TRUE(jira_delete_worklog(client(), "10001", id));
  EXPECT_TRUE(fake_.worklogs("10001").empty());
  const auto r = fake_.requests().at(0);
  EXPECT_EQ(r.method, "DELETE");
  EXPECT_FALSE(r.header("accept"));
  // The same id again: a 404 shows that the first call really removed the worklog, and that a
  // refused delete reaches the caller as an error with its status.
  auto missing = jira_delete_worklog(client(), "10001", id);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().status_code, 404);
}

TEST_F(JiraApi, search_bodies_byte_for_byte) {
  ASSERT_TRUE(jira_search_jql(client(), "project = \"P\"", 7));
  ASSERT_TRUE(jira_search_jql_page(client(), "worklogAuthor = currentUser()", std::nullopt));
  // The fake knows no such token and refuses it; the body is what matters here.
  EXPECT_FALSE(jira_search_jql_page(client(), "x", std::string("tok-1")));
  const auto searches = fake_.requests(Route::Search);
  // The refused search counts too, since the fake records a request whether or not it accepts it.
  ASSERT_EQ(searches.size(), 3U);
  // Keys go out in alphabetical order. The 7 is the caller's limit, while the paged form below
  // takes no limit and asks for 100.
  EXPECT_EQ(searches[0].body, R"({"fields":)" + kFields + R"(,"jql":"project = \"P\"","maxResults":7})");
  // The raw string needs the x delimiter because the query ends in currentUser() followed by a
  // quote, and )" would close a plain R"( string.
  EXPECT_EQ(searches[1].body,
            R"({"fields":)" + kFields + R"x(,"jql":"worklogAuthor = currentUser()","maxResults":100})x");
  EXPECT_EQ(searches[2].body,
            R"({"fields":)" + kFields + R"(,"jql":"x","maxResults":100,"nextPageToken":"tok-1"})");
  EXPECT_EQ(searches[0].path, "/rest/api/3/search/jql");
  EXPECT_EQ(searches[0].method, "POST");
}

TEST_F(JiraApi, search_pages_follow_the_token) {
  fake_.seed_issue(fakes::make_issue("10002", "PROJ-2", "Second"));
  fake_.seed_issue(fakes::make_issue("10003", "PROJ-3", "Third"));
  // With the issue the fixture provides there are three, so a page size of 2 gives one full page
  // with a token and a last page of one without.
  fake_.set_search_page_size(2);
  auto first = jira_search_jql_page(client(), "any", std::nullopt);
  ASSERT_TRUE(first) << to_string(first.error());
  ASSERT_EQ(first->issues.size(), 2U);
  ASSERT_TRUE(first->next_page_token);
  auto second = jira_search_jql_page(client(), "any", first->next_page_token);
  ASSERT_TRUE(second) << to_string(second.error());
  ASSERT_EQ(second->issues.size(), 1U);
  EXPECT_EQ(second->issues[0].key, "PROJ-3");
  EXPECT_FALSE(second->next_page_token);
  // The single-answer form ignores the token and keeps only the issues.
  auto one = jira_search_jql(client(), "issuekey in (" + jql_quote("PROJ-3") + ")", 50);
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1U);
  EXPECT_EQ(one->at(0).id, "10003");
}

class JiraAvatar : public JiraFixture {};

TEST_F(JiraAvatar, data_url_uses_the_media_type_before_parameters) {
  fake_.set_avatar("/a/jpeg", "\xff\xd8\xff", "image/jpeg; charset=binary");
  // A header with bytes outside visible ASCII counts as absent (cpp-httplib always sends one).
  fake_.set_avatar("/a/bare", "PNG", "image/p\xE9ng");
  // Everything from the semicolon on is dropped from the media type. The three bytes FF D8 FF
  // encode to the four characters /9j/ with no padding. The second picture has no usable type and
  // falls back to image/png.
  EXPECT_EQ(jira_fetch_avatar(client(), fake_.base_url() + "/a/jpeg"), "data:image/jpeg;base64,/9j/");
  EXPECT_EQ(jira_fetch_avatar(client(), fake_.base_url() + "/a/bare"), "data:image/png;base64,UE5H");
  EXPECT_EQ(jira_fetch_avatar(client(), fake_.base_url() + "/a/missing"), std::nullopt);
  // Same origin as the site: credentials go along.
  EXPECT_EQ(fake_.requests().at(0).header("authorization"), client().auth_header.reveal());
  EXPECT_FALSE(fake_.requests().at(0).header("accept"));
}

TEST_F(JiraAvatar, credentials_are_not_sent_to_another_host) {
  // A second server with its own base URL, so the picture's origin is not the client's site. The
  // picture is still fetched, but the token must stay behind.
  fakes::FakeJira images;
  images.start();
  images.set_avatar("/img", "GIF89a", "image/gif");
  EXPECT_EQ(jira_fetch_avatar(client(), images.base_url() + "/img"), "data:image/gif;base64,R0lGODlh");
  ASSERT_EQ(images.requests().size(), 1U);
  EXPECT_FALSE(images.requests()[0].header("authorization"));
}

TEST_F(JiraAvatar, refuses_non_images_oversized_bodies_and_other_schemes) {
  fake_.set_avatar("/page", "<script>alert(1)</script>", "text/html");
  // The limit is 2 MiB, 2097152 bytes, and is itself allowed: /limit has exactly that many and
  // /huge one more.
  fake_.set_avatar("/huge", std::string((2U << 20) + 1, 'x'), "image/png");
  fake_.set_avatar("/limit", std::string(2U << 20, 'x'), "image/png");
  EXPECT_EQ(jira_fetch_avatar(client(), fake_.base_url() + "/page"), std::nullopt);
  EXPECT_EQ(jira_fetch_avatar(client(), fake_.base_url() + "/huge"), std::nullopt);
  EXPECT_TRUE(jira_fetch_avatar(client(), fake_.base_url() + "/limit"));
  EXPECT_EQ(jira_fetch_avatar(client(), "file:///etc/passwd"), std::nullopt);
  // The scheme rule must hold after a redirect as well. The same /limit address was fetched with
  // success above, so only the redirect can explain the empty result.
  fake_.fail_next(Fault::redirect_to("file:///etc/passwd"), 1, Route::Avatar);
  EXPECT_EQ(jira_fetch_avatar(client(), fake_.base_url() + "/limit"), std::nullopt);
}

}  // namespace
}  // namespace quillo::jira
