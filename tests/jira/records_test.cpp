/*
 * Tests the readers that turn Jira's answer bodies into records. Small helpers wrap the part under
 * test in an otherwise valid body, so a row can differ from a good answer in one place. The tables
 * check only whether a body is accepted, and separate tests look at the values read. Across the
 * readers, a required key must be present with the right type, an undeclared key is skipped, and
 * one bad part refuses the whole body.
 */
#include "jira/records.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace quillo::jira {
namespace {

// extra goes in front of the worklogs key and must bring its own trailing comma. Passing an empty
// text leaves total out.
std::string worklog_page(const std::string& entry, const std::string& extra = R"("total": 1,)") {
  return "{" + extra + R"("worklogs": [)" + entry + "]}";
}

// A small entry that the reader accepts, with neither a comment nor a display name for the author.
const std::string kEntry =
    R"({"id":"1","issueId":"10","author":{"accountId":"a"},"started":"2024-03-01T09:00:00.000+0000","timeSpentSeconds":60})";

// The addition lands right behind the summary, so it has to start with a comma, as in
// ,"status":null.
std::string issue_with(const std::string& fields_extra) {
  return R"({"id":"10","key":"P-1","fields":{"summary":"S")" + fields_extra + "}}";
}

std::string search_with(const std::string& issue) { return R"({"issues":[)" + issue + "]}"; }

TEST(ReadJiraUser, optional_and_defaulted_keys) {
  auto plain = read_jira_user(R"({"accountId":"a","displayName":"D"})");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->email_address);
  EXPECT_TRUE(plain->avatar_urls.empty());

  // The 48x48 key stands twice to show that the last value wins. The nested extra key must be
  // skipped as a whole without disturbing what was read before it.
  auto full = read_jira_user(
      R"({"displayName":"D","accountId":"a","emailAddress":"e@x","avatarUrls":{"48x48":"https://x/a.png","48x48":"https://x/b.png"},"extra":[{"deep":[1,{"x":null}]}]})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->email_address, "e@x");
  EXPECT_EQ(full->avatar_urls.at("48x48"), "https://x/b.png");
}

// Every row is one answer body and whether the reader accepts it.
struct Row {
  const char* name;
  std::string body;
  bool accepted;
};

TEST(ReadJiraUser, accepted_and_refused_bodies) {
  // Absent and null differ for avatarUrls: left out it gives an empty map, but null is refused,
  // whereas a null emailAddress simply means none. With accountid in the wrong case, the key is
  // skipped as undeclared and the body fails for lack of accountId. After the value only white
  // space may follow. The byte ff cannot occur in UTF-8, so it spoils the body even inside a
  // string.
  const Row rows[] = {
      {"avatar_urls_null_fails", R"({"accountId":"a","displayName":"D","avatarUrls":null})", false},
      {"email_null_is_none", R"({"accountId":"a","displayName":"D","emailAddress":null})", true},
      {"missing_display_name_fails", R"({"accountId":"a"})", false},
      {"account_id_null_fails", R"({"accountId":null,"displayName":"D"})", false},
      {"account_id_number_fails", R"({"accountId":5,"displayName":"D"})", false},
      {"avatar_url_not_text_fails", R"({"accountId":"a","displayName":"D","avatarUrls":{"16x16":1}})", false},
      {"key_case_differs_is_undeclared", R"({"accountid":"a","displayName":"D"})", false},
      {"array_instead_of_object_fails", R"(["a","D"])", false},
      {"text_after_value_fails", R"({"accountId":"a","displayName":"D"} x)", false},
      {"whitespace_after_value_ok", "{\"accountId\":\"a\",\"displayName\":\"D\"} \n\t", true},
      {"two_values_fail", R"({"accountId":"a","displayName":"D"}{})", false},
      {"empty_body_fails", "", false},
      {"invalid_utf8_fails", "{\"accountId\":\"a\xff\",\"displayName\":\"D\"}", false},
  };
  for (const auto& row : rows) EXPECT_EQ(read_jira_user(row.body).has_value(), row.accepted) << row.name;
}

// One bad entry refuses the page, so a caller never gets a shortened list that looks complete.
TEST(ReadPageOfWorklogs, accepted_and_refused_bodies) {
  // Seconds must be written as a plain integer: 60.0 and 6e1 both equal 60 but are refused for
  // their form. The range is 0 to 9223372036854775807, the largest signed 64-bit value; one more
  // would still fit an unsigned field but turn negative once converted to signed. A comment may be
  // any JSON value, and total may be absent but not null.
  const Row rows[] = {
      {"plain_entry", worklog_page(kEntry), true},
      {"total_absent_reads_zero", worklog_page(kEntry, ""), true},
      {"total_null_fails", worklog_page(kEntry, R"("total": null,)"), false},
      {"worklogs_missing_fails", R"({"total":0})", false},
      {"author_without_account_fails",
       worklog_page(
           R"({"id":"1","issueId":"10","author":{"displayName":"x"},"started":"s","timeSpentSeconds":60})"),
       false},
      {"author_without_display_name_ok",
       worklog_page(
           R"({"id":"1","issueId":"10","author":{"accountId":"a"},"started":"s","timeSpentSeconds":60})"),
       true},
      {"seconds_negative_fails",
       worklog_page(
           R"({"id":"1","issueId":"10","author":{"accountId":"a"},"started":"s","timeSpentSeconds":-60})"),
       false},
      {"seconds_with_fraction_fails",
       worklog_page(
           R"({"id":"1","issueId":"10","author":{"accountId":"a"},"started":"s","timeSpentSeconds":60.0})"),
       false},
      {"seconds_with_exponent_fails",
       worklog_page(
           R"({"id":"1","issueId":"10","author":{"accountId":"a"},"started":"s","timeSpentSeconds":6e1})"),
       false},
      {"seconds_largest_signed_ok",
       worklog_page(
           R"({"id":"1","issueId":"10","author":{"accountId":"a"},"started":"s","timeSpentSeconds":9223372036854775807})"),
       true},
      {"seconds_of_two_to_the_63_that_would_turn_negative_fails",
       worklog_page(
           R"({"id":"1","issueId":"10","author":{"accountId":"a"},"started":"s","timeSpentSeconds":9223372036854775808})"),
       false},
      {"seconds_largest_unsigned_fails",
       worklog_page(
           R"({"id":"1","issueId":"10","author":{"accountId":"a"},"started":"s","timeSpentSeconds":18446744073709551615})"),
       false},
      {"seconds_as_text_fails",
       worklog_page(
           R"({"id":"1","issueId":"10","author":{"accountId":"a"},"started":"s","timeSpentSeconds":"60"})"),
       false},
      {"comment_string_ok",
       worklog_page(
           R"({"id":"1","issueId":"10","author":{"accountId":"a"},"started":"s","timeSpentSeconds":60,"comment":"hi"})"),
       true},
      {"comment_number_ok",
       worklog_page(
           R"({"id":"1","issueId":"10","author":{"accountId":"a"},"started":"s","timeSpentSeconds":60,"comment":7})"),
       true},
      {"id_number_fails",
       worklog_page(
           R"({"id":1,"issueId":"10","author":{"accountId":"a"},"started":"s","timeSpentSeconds":60})"),
       false},
      {"second_entry_bad_fails_page", worklog_page(kEntry + R"(,{"id":"2"})"), false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(read_page_of_worklogs(row.body).has_value(), row.accepted) << row.name;
}

TEST(ReadPageOfWorklogs, comment_is_held_as_received) {
  auto page = read_page_of_worklogs(worklog_page(
      R"({"id":"1","issueId":"10","author":{"accountId":"a"},"started":"s","timeSpentSeconds":60,"comment":{"type":"doc","content":[]}})"));
  ASSERT_TRUE(page);
  // Checked before the access below, since reading an empty optional is undefined.
  ASSERT_TRUE(page->worklogs.at(0).comment);
  EXPECT_EQ(page->worklogs[0].comment->at("type"), "doc");
  EXPECT_EQ(page->total, 1U);
  // Null leaves the optional empty instead of storing a JSON null, so a caller has one test for
  // "no comment". The empty second argument drops total, which then reads as 0.
  auto none = read_page_of_worklogs(worklog_page(
      R"({"id":"1","issueId":"10","author":{"accountId":"a"},"started":"s","timeSpentSeconds":60,"comment":null})",
      ""));
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->worklogs[0].comment);
  EXPECT_EQ(none->total, 0U);
}

// A comment nested deeper than any document is refused with the whole answer;
// reading it used to overflow the stack while the record was copied.
TEST(ReadPageOfWorklogs, deeply_nested_comment_is_an_error_not_a_crash) {
  // Both depths lie far beyond the 256 levels named in the message. Comparing the exact text makes
  // sure the body is refused for its depth and not for some other error.
  for (std::size_t levels : {std::size_t{100'000}, std::size_t{1'000'000}}) {
    auto page = read_page_of_worklogs(worklog_page(
        R"({"id":"1","issueId":"10","author":{"accountId":"a"},"started":"s","timeSpentSeconds":60,"comment":)" +
        quillo::testing::nested_arrays(levels) + "}"));
    ASSERT_FALSE(page) << levels;
    EXPECT_EQ(page.error(), "the body is nested deeper than 256 levels");
  }
}

// A nested object that is present must be complete: a status needs a category with a key, a parent
// needs fields with a summary, and a priority needs a name. An assignee has no required key, so {}
// is accepted.
TEST(ReadJqlSearchResponse, accepted_and_refused_bodies) {
  // The time fields are signed, so -5 passes and 9223372036854775807 is the largest value; one
  // more fails, as does 1.5. customfield_10014 takes text or null, and a number or an object there
  // refuses the whole answer instead of being ignored.
  const Row rows[] = {
      {"no_token", search_with(issue_with("")), true},
      {"token_null", R"({"nextPageToken":null,"issues":[]})", true},
      {"issues_missing_fails", R"({"nextPageToken":"t"})", false},
      {"empty_issues", R"({"issues":[]})", true},
      {"epic_string", search_with(issue_with(R"(,"customfield_10014":"EPIC-1")")), true},
      {"epic_null", search_with(issue_with(R"(,"customfield_10014":null)")), true},
      {"epic_number_fails", search_with(issue_with(R"(,"customfield_10014":5)")), false},
      {"epic_object_fails", search_with(issue_with(R"(,"customfield_10014":{"key":"E"})")), false},
      {"status_without_category_fails", search_with(issue_with(R"(,"status":{"name":"x"})")), false},
      {"category_without_key_fails", search_with(issue_with(R"(,"status":{"statusCategory":{}})")), false},
      {"status_null_ok", search_with(issue_with(R"(,"status":null)")), true},
      {"parent_without_fields_fails", search_with(issue_with(R"(,"parent":{"key":"P-0"})")), false},
      {"parent_fields_without_summary_fails",
       search_with(issue_with(R"(,"parent":{"key":"P-0","fields":{}})")), false},
      {"parent_without_issuetype_ok",
       search_with(issue_with(R"(,"parent":{"key":"P-0","fields":{"summary":"x"}})")), true},
      {"negative_time_ok", search_with(issue_with(R"(,"timespent":-5,"timeestimate":null)")), true},
      {"time_above_int64_fails", search_with(issue_with(R"(,"timespent":9223372036854775808)")), false},
      {"time_at_int64_max_ok", search_with(issue_with(R"(,"aggregatetimespent":9223372036854775807)")), true},
      {"time_with_fraction_fails", search_with(issue_with(R"(,"timeoriginalestimate":1.5)")), false},
      {"summary_missing_fails", search_with(R"({"id":"10","key":"P-1","fields":{}})"), false},
      {"fields_missing_fails", search_with(R"({"id":"10","key":"P-1"})"), false},
      {"priority_without_name_fails", search_with(issue_with(R"(,"priority":{})")), false},
      {"assignee_empty_ok", search_with(issue_with(R"(,"assignee":{})")), true},
  };
  for (const auto& row : rows)
    EXPECT_EQ(read_jql_search_response(row.body).has_value(), row.accepted) << row.name;
}

TEST(ReadJqlIssue, reads_every_declared_field) {
  // Three keys here are declared by no record: self, colorName and the capitalised Summary.
  // Matching without regard to case would let the number 5 collide with the text of summary.
  auto issue = read_jql_issue(R"({"id":"10","key":"P-1","self":"x","fields":{
      "summary":"Fix","status":{"statusCategory":{"key":"done","colorName":"green"}},
      "priority":{"name":"High"},"assignee":{"accountId":"a","emailAddress":"e"},
      "parent":{"key":"P-0","fields":{"summary":"Epic","issuetype":{"name":"Epic"}}},
      "issuetype":{"name":"Bug"},"timespent":120,"aggregatetimespent":240,
      "timeoriginalestimate":null,"timeestimate":-1,"customfield_10014":"E-1","Summary":5}})");
  // Stops the test on failure, because the lines below read through the result and its nested
  // optionals.
  ASSERT_TRUE(issue) << issue.error();
  EXPECT_EQ(issue->fields.summary, "Fix");
  EXPECT_EQ(issue->fields.status->status_category.key, "done");
  EXPECT_EQ(issue->fields.priority->name, "High");
  EXPECT_EQ(issue->fields.assignee->account_id, "a");
  EXPECT_EQ(issue->fields.parent->fields.issuetype->name, "Epic");
  EXPECT_EQ(issue->fields.issuetype->name, "Bug");
  EXPECT_EQ(issue->fields.timespent, 120);
  EXPECT_EQ(issue->fields.aggregatetimespent, 240);
  // Null reads as no estimate, which stays distinct from 0, while the -1 below keeps its sign.
  EXPECT_FALSE(issue->fields.timeoriginalestimate);
  EXPECT_EQ(issue->fields.timeestimate, -1);
  // The epic key is the value sent as customfield_10014, not the key of the parent, which is P-0
  // here.
  EXPECT_EQ(issue->fields.epic_key(), "E-1");
}

TEST(ReadWorklogResponse, requires_its_four_keys) {
  // The unknown self key does no harm. The next body lacks timeSpentSeconds, and the last one
  // exceeds the signed 64-bit limit by one, the same limit as for the entries of a page.
  EXPECT_TRUE(
      read_worklog_response(R"({"id":"1","issueId":"2","started":"s","timeSpentSeconds":60,"self":"x"})"));
  EXPECT_FALSE(read_worklog_response(R"({"id":"1","issueId":"2","started":"s"})"));
  EXPECT_FALSE(read_worklog_response(
      R"({"id":"1","issueId":"2","started":"s","timeSpentSeconds":9223372036854775808})"));
}

}  // namespace
}  // namespace quillo::jira
