/*
 * Exercises the Jira client against a local fake server and checks the plain helpers around it:
 * auth header, error texts, retry delays, origins and redirect rules. A server test queues a fault
 * for one route with fail_next, makes a call, then looks at the returned error and, where the wire
 * matters, at the requests the fake recorded. An error is judged by its text, its kind or
 * category, and whether it counts as offline. After a stalling fault the test calls release_hangs
 * once the client has given up.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "jira/http.h"
#include "jira_fixture.h"

namespace quillo::jira {
namespace {

using fakes::Fault;
using fakes::FaultKind;
using fakes::Route;

TEST(BuildJiraClient, trims_trailing_slashes_only_and_encodes_basic_auth) {
  struct Case {
    const char* name;
    const char* url;
    const char* base;
  };
  // Only slashes at the very end are cut: three go in the first row, while a trailing blank or
  // backslash stays. The doubled backslash in the source is a single character at run time.
  const Case cases[] = {
      {"several_slashes", "https://x.atlassian.net///", "https://x.atlassian.net"},
      {"blank_kept", "https://x.atlassian.net ", "https://x.atlassian.net "},
      {"backslash_kept", "https://x.atlassian.net\\", "https://x.atlassian.net\\"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_jira_client(JiraConfig{c.url, "e", "t", {}, {}}).base_url, c.base) << c.name;
  }
  // The encoded text is the second and third config fields joined by a colon, and the inputs vary
  // its length to cover padding. "a:b" is 3 bytes and needs none; "ab:c" is 4 and "abc:d:e" is 7,
  // so each leaves one byte over and ends in two equals signs.
  EXPECT_EQ(build_jira_client(JiraConfig{"u", "a", "b", {}, {}}).auth_header.reveal(), "Basic YTpi");
  EXPECT_EQ(build_jira_client(JiraConfig{"u", "ab", "c", {}, {}}).auth_header.reveal(), "Basic YWI6Yw==");
  EXPECT_EQ(build_jira_client(JiraConfig{"u", "abc", "d:e", {}, {}}).auth_header.reveal(),
            "Basic YWJjOmQ6ZQ==");
  // With both fields empty the colon is still encoded, so the header keeps its form.
  EXPECT_EQ(build_jira_client(JiraConfig{"u", "", "", {}, {}}).auth_header.reveal(), "Basic Og==");
  const auto defaults = build_jira_client(JiraConfig{});
  EXPECT_EQ(defaults.options.connect_timeout, std::chrono::milliseconds(8000));
  EXPECT_EQ(defaults.options.total_timeout, std::chrono::milliseconds(30000));
}

// Both ways of turning a Secret into text give the placeholder, so streaming the header into a
// message does not show it. Code that needs the real value has to call reveal().
TEST(Secret, prints_redacted) {
  std::ostringstream out;
  out << build_jira_client(JiraConfig{"u", "e", "token", {}, {}}).auth_header;
  EXPECT_EQ(out.str(), "<redacted>");
  EXPECT_EQ(to_string(Secret("token")), "<redacted>");
}

TEST(JiraErrorText, forms_read_as_the_system_writes_them) {
  EXPECT_EQ(to_string(JiraError::make_config("Cannot write config: Permission denied")),
            "Config error: Cannot write config: Permission denied");
  EXPECT_EQ(to_string(JiraError::make_api(404, "nope")), "API error (404): nope");
  // An empty body leaves the blank after the colon in place.
  EXPECT_EQ(to_string(JiraError::make_api(500, "")), "API error (500): ");
  // A 503 is still an answer from the server, so it is not offline.
  EXPECT_FALSE(is_offline_error(JiraError::make_api(503, "")));
  EXPECT_FALSE(is_offline_error(JiraError::make_config("x")));
  // Send and body failures are offline by category alone. Build, redirect and decode are not,
  // unless one of the two flags is set: the last two rows turn decode and build into offline
  // failures with one flag each.
  const std::pair<HttpFailure, bool> offline[] = {
      {{HttpCategory::build, false, false, {}}, false},  {{HttpCategory::redirect, false, false, {}}, false},
      {{HttpCategory::decode, false, false, {}}, false}, {{HttpCategory::send, false, false, {}}, true},
      {{HttpCategory::body, false, false, {}}, true},    {{HttpCategory::decode, true, false, {}}, true},
      {{HttpCategory::build, false, true, {}}, true},
  };
  for (const auto& [failure, expected] : offline) {
    EXPECT_EQ(is_offline_error(JiraError::make_http(failure)), expected) << describe(failure);
    // For HTTP failures both predicates must agree on every row.
    EXPECT_EQ(is_transport_failure(JiraError::make_http(failure)), expected) << describe(failure);
  }
}

TEST(RetryAfter, reads_seconds_and_http_dates) {
  // The second argument is the current time in milliseconds. A plain number is a wait in seconds,
  // so "2" becomes 2 * 1000; blanks around it are ignored.
  EXPECT_EQ(retry_after_delay_ms("2", 0), 2000);
  EXPECT_EQ(retry_after_delay_ms(" 120 ", 0), 120000);
  // Sun, 06 Nov 1994 08:49:37 GMT is 784111777 s after the epoch.
  EXPECT_EQ(retry_after_delay_ms("Sun, 06 Nov 1994 08:49:37 GMT", 784111777000 - 5000), 5000);
  // A date 5 s in the past gives 0, not -5000, so the caller can use the result as a wait.
  EXPECT_EQ(retry_after_delay_ms("Sun, 06 Nov 1994 08:49:37 GMT", 784111777000 + 5000), 0);
  // No value means the header could not be read, which differs from 0, a wait already over. A
  // negative count is refused in the same way, not raised to 0.
  EXPECT_EQ(retry_after_delay_ms("soon", 0), std::nullopt);
  EXPECT_EQ(retry_after_delay_ms("-3", 0), std::nullopt);
}

class JiraClientErrors : public JiraFixture {};

// Each row: how the fake misbehaves, the exact text and whether it counts as offline.
TEST_F(JiraClientErrors, each_failure_kind_has_its_text_and_offline_class) {
  const std::string myself = fake_.base_url() + "/rest/api/3/myself";
  struct Case {
    const char* name;
    Fault fault;
    std::string text;
    bool offline;
    // Empty for rows where the server's status decides the outcome; the loop then expects an api
    // error instead of an http one.
    std::optional<HttpCategory> category;
    // How many requests the fault applies to. The redirect loop needs it on each hop, so its row
    // asks for 50 to outlast the client's patience.
    std::size_t count = 1;
    // Only the stalling rows need a short limit; a stall after the headers needs
    // one long enough for the headers to arrive under a loaded sanitizer run.
    std::chrono::milliseconds limit{10000};
  };
  // In the invalid UTF-8 row, \xff and \xfe each become one replacement character, while \xe2\x82,
  // the start of a three-byte sequence cut short, becomes a single one. In the last row the JSON
  // is valid but lacks displayName, so it fails as a decode error despite status 200.
  const Case cases[] = {
      {"stall_before_headers_times_out", Fault::of(FaultKind::Hang),
       "HTTP error: error sending request for url (" + myself + ")", true, HttpCategory::send, 1,
       std::chrono::milliseconds(300)},
      {"connection_dropped_before_answer", Fault::of(FaultKind::Drop),
       "HTTP error: error sending request for url (" + myself + ")", true, HttpCategory::send},
      {"body_cut_after_headers", Fault::of(FaultKind::TruncateBody),
       "HTTP error: request or response body error", true, HttpCategory::body},
      {"body_stalls_past_timeout", Fault::of(FaultKind::StallBody),
       "HTTP error: request or response body error", true, HttpCategory::body, 1,
       std::chrono::milliseconds(1500)},
      {"redirect_loop", Fault::of(FaultKind::RedirectLoop),
       "HTTP error: error following redirect for url (" + myself + ")", false, HttpCategory::redirect, 50},
      {"not_found_with_body", Fault::with_status(404, R"({"errorMessages":["gone"]})"),
       R"(API error (404): {"errorMessages":["gone"]})", false, std::nullopt},
      {"invalid_utf8_body_is_replaced", Fault::with_status(500, "bad \xff\xfe end \xe2\x82"),
       "API error (500): bad \xEF\xBF\xBD\xEF\xBF\xBD end \xEF\xBF\xBD", false, std::nullopt},
      {"status_300_is_api", Fault::with_status(300, "multiple"), "API error (300): multiple", false,
       std::nullopt},
      {"bad_json", Fault::of(FaultKind::BadJson), "HTTP error: error decoding response body", false,
       HttpCategory::decode},
      {"record_of_wrong_shape", Fault::with_status(200, R"({"accountId":"a"})"),
       "HTTP error: error decoding response body", false, HttpCategory::decode},
  };
  for (const auto& row : cases) {
    fake_.fail_next(row.fault, row.count, Route::Myself);
    auto result = jira_get_myself(short_client(row.limit));
    // The client has already returned here, so a handler still stalled can be let go. Clearing the
    // faults then drops unused repeats, such as the rest of the 50 redirects, which would
    // otherwise hit the next row.
    fake_.release_hangs();
    fake_.clear_faults();
    // This has to stop the test on success, because the checks below read error(), which exists
    // only on failure.
    ASSERT_FALSE(result) << row.name;
    EXPECT_EQ(to_string(result.error()), row.text) << row.name;
    EXPECT_EQ(is_offline_error(result.error()), row.offline) << row.name;
    if (row.category) {
      EXPECT_EQ(result.error().kind, JiraErrorKind::http) << row.name;
      EXPECT_EQ(result.error().http.category, *row.category) << row.name;
    } else {
      EXPECT_EQ(result.error().kind, JiraErrorKind::api) << row.name;
    }
    // The texts carry URLs and server bodies, so each row also checks that the token did not get
    // into them.
    EXPECT_EQ(to_string(result.error()).find(kToken), std::string::npos) << row.name;
  }
}

// The timeout flag is independent of the category: Hang runs out before the headers and StallBody
// after them, and both must set it.
TEST_F(JiraClientErrors, timeouts_are_flagged) {
  fake_.fail_next(Fault::of(FaultKind::Hang), 1, Route::Myself);
  auto before_headers = jira_get_myself(short_client(std::chrono::milliseconds(200)));
  fake_.release_hangs();
  ASSERT_FALSE(before_headers);
  EXPECT_TRUE(before_headers.error().http.timeout);
  fake_.fail_next(Fault::of(FaultKind::StallBody), 1, Route::Myself);
  auto in_body = jira_get_myself(short_client(std::chrono::milliseconds(1500)));
  fake_.release_hangs();
  ASSERT_FALSE(in_body);
  EXPECT_TRUE(in_body.error().http.timeout);
  EXPECT_EQ(in_body.error().http.category, HttpCategory::body);
}

TEST_F(JiraClientErrors, refused_port_is_an_offline_connection_failure) {
  fakes::FakeJira closed;
  closed.start();
  // Starting and stopping a second fake yields a port where nobody listens any more, so the
  // connection is refused at once instead of timing out.
  const auto url = closed.base_url();
  closed.stop();
  auto result = jira_get_myself(client(url));
  ASSERT_FALSE(result);
  EXPECT_EQ(to_string(result.error()),
            "HTTP error: error sending request for url (" + url + "/rest/api/3/myself)");
  EXPECT_TRUE(result.error().http.connect);
  EXPECT_TRUE(is_offline_error(result.error()));
}

// A status already received outweighs a failed body read: the result is an api error with empty
// text. With a success status the same fault gives an offline body failure, as in the table above.
TEST_F(JiraClientErrors, error_answer_whose_body_cannot_be_read_has_empty_text) {
  // The unknown issue answers 404; its body is cut after the headers.
  fake_.fail_next(Fault::of(FaultKind::TruncateBody), 1, Route::Issue);
  auto result = jira_get_issue(client(), "NOPE-1");
  ASSERT_FALSE(result);
  EXPECT_EQ(to_string(result.error()), "API error (404): ");
  EXPECT_FALSE(is_offline_error(result.error()));
}

TEST_F(JiraClientErrors, too_many_requests_carries_retry_after) {
  fake_.fail_next(Fault::too_many_requests("2"), 1, Route::Myself);
  auto result = jira_get_myself(client());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().status_code, 429);
  // The error keeps the header text as it came; it is turned into milliseconds only when
  // retry_after_delay_ms is asked.
  EXPECT_EQ(result.error().retry_after, "2");
  EXPECT_EQ(retry_after_delay_ms(result.error(), 0), 2000);
}

TEST_F(JiraClientErrors, statuses_inside200_to299_pass) {
  const auto id = fake_.seed_worklog({"", "10001", "acc-1", "U", "2024-03-01T09:00:00.000+0000", 60, {}});
  // 299 is the upper edge of the accepted range. The body is not JSON, yet the delete succeeds, so
  // it must not try to decode an answer.
  fake_.fail_next(Fault::with_status(299, "whatever"), 1, Route::DeleteWorklog);
  EXPECT_TRUE(jira_delete_worklog(client(), "10001", id));
  fake_.fail_next(Fault::with_status(200, R"({"accountId":"a","displayName":"D"})"), 1, Route::Myself);
  EXPECT_TRUE(jira_get_myself(client()));
}

// Bad base URLs: every one fails as a build error, none reaches any server.
TEST_F(JiraClientErrors, refused_base_urls_send_nothing) {
  struct Case {
    const char* name;
    std::string base;
    std::string text;
  };
  const std::string port = std::to_string(fake_.port());
  // The text names the URL only in some rows. A base that does not parse has none to show, and one
  // with user info is left out, which keeps "me:pw" out of the message. Plain http is accepted for
  // loopback but not for example.com.
  const Case cases[] = {
      {"no_scheme", "127.0.0.1:" + port, "HTTP error: builder error"},
      {"empty", "", "HTTP error: builder error"},
      {"other_scheme", "ftp://127.0.0.1:" + port,
       "HTTP error: builder error for url (ftp://127.0.0.1:" + port + "/rest/api/3/myself)"},
      {"file_scheme", "file:///etc", "HTTP error: builder error for url (file:///etc/rest/api/3/myself)"},
      {"plain_http_to_remote_host", "http://example.com",
       "HTTP error: builder error for url (http://example.com/rest/api/3/myself)"},
      {"user_info_in_url", "http://me:pw@127.0.0.1:" + port, "HTTP error: builder error"},
      {"blank_inside_url", "http://127.0.0.1:" + port + " x", "HTTP error: builder error"},
  };
  for (const auto& c : cases) {
    auto result = jira_get_myself(client(c.base));
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(to_string(result.error()), c.text) << c.name;
    EXPECT_EQ(result.error().http.category, HttpCategory::build) << c.name;
    EXPECT_FALSE(is_offline_error(result.error())) << c.name;
  }
  // Several rows point at this fake's own port, so a request that slipped through would be counted
  // here.
  EXPECT_EQ(fake_.request_count(), 0U);
}

TEST_F(JiraClientErrors, credentials_do_not_follow_a_redirect_to_another_origin) {
  // Both fakes run on the same machine, but the port is part of the origin, so this one counts as
  // another site.
  fakes::FakeJira other;
  other.start();
  fake_.fail_next(Fault::redirect_to(other.base_url() + "/rest/api/3/myself"), 1, Route::Myself);
  // The other site refuses the request it got without credentials.
  auto result = jira_get_myself(client());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().status_code, 401);
  const auto received = other.requests();
  // Exactly one request shows that the redirect was followed and only the credentials were held
  // back.
  ASSERT_EQ(received.size(), 1U);
  EXPECT_FALSE(received[0].header("authorization"));
}

TEST_F(JiraClientErrors, same_origin_redirect_keeps_credentials) {
  // The fault is used up by the first request, so the second, to the same URL, gets the normal
  // answer.
  fake_.fail_next(Fault::redirect_to(fake_.base_url() + "/rest/api/3/myself"), 1, Route::Myself);
  ASSERT_TRUE(jira_get_myself(client()));
  const auto received = fake_.requests();
  ASSERT_EQ(received.size(), 2U);
  EXPECT_EQ(received[1].header("authorization"), client().auth_header.reveal());
}

TEST_F(JiraClientErrors, redirect_cannot_reach_other_schemes_or_plain_http_hosts) {
  const char* targets[] = {"file:///etc/passwd", "ftp://127.0.0.1/x", "http://example.com/rest/api/3/myself",
                           "gopher://127.0.0.1:70/x"};
  for (const auto* target : targets) {
    fake_.fail_next(Fault::redirect_to(target), 1, Route::Myself);
    auto result = jira_get_myself(client());
    ASSERT_FALSE(result) << target;
    // The redirect category shows that the hop was refused by rule. Had the client tried to
    // connect and failed, this would be a send failure and count as offline.
    EXPECT_EQ(result.error().http.category, HttpCategory::redirect) << target;
    EXPECT_FALSE(is_offline_error(result.error())) << target;
  }
}

TEST(RedirectPolicy, never_downgrades_nor_leaves_the_http_schemes) {
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    bool allowed;
  };
  // Between https addresses the host may change. Going from https to http is refused even for
  // loopback, http to http needs a loopback target, and a target with user info is refused on an
  // otherwise allowed hop.
  const Case cases[] = {
      {"https_to_https_elsewhere", "https://a.atlassian.net/x", "https://b.example.com/y", true},
      {"https_down_to_http", "https://a.atlassian.net/x", "http://a.atlassian.net/x", false},
      {"https_down_to_http_loopback", "https://a.atlassian.net/x", "http://127.0.0.1:8080/x", false},
      {"loopback_http_to_http", "http://127.0.0.1:1/x", "http://localhost:2/y", true},
      {"http_to_remote_http", "http://127.0.0.1:1/x", "http://example.com/y", false},
      {"to_file", "https://a.atlassian.net/x", "file:///etc/passwd", false},
      {"to_user_info", "https://a.atlassian.net/x", "https://u:p@a.atlassian.net/x", false},
      {"upgrade_to_https", "http://127.0.0.1:1/x", "https://a.atlassian.net/", true},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::redirect_allowed(c.from, c.to), c.allowed) << c.name;
}

TEST(OriginOf, scheme_host_and_port_decide_the_origin) {
  const auto a = detail::parse_origin("https://A.atlassian.net/x");
  const auto b = detail::parse_origin("https://a.atlassian.net:443/y?z");
  const auto c = detail::parse_origin("https://a.atlassian.net:8443/");
  const auto d = detail::parse_origin("http://a.atlassian.net/");
  ASSERT_TRUE(a && b && c && d);
  // Equal because the host is compared without regard to case and a missing port means the
  // scheme's default, 443 for https. Path and query play no part.
  EXPECT_EQ(*a, *b);
  EXPECT_FALSE(*a == *c);
  EXPECT_FALSE(*a == *d);
  // User info does not make parsing fail; it is only flagged, so callers that refuse it must look
  // at has_userinfo. A missing scheme or an empty host gives no origin at all.
  EXPECT_TRUE(detail::parse_origin("https://u@a.atlassian.net")->has_userinfo);
  EXPECT_FALSE(detail::parse_origin("a.atlassian.net"));
  EXPECT_FALSE(detail::parse_origin("https:///path"));
}

TEST_F(JiraClientErrors, dot_segments_in_a_key_cannot_retarget_the_request) {
  // Starts the log empty, so entries 0 and 1 below are the two calls made here.
  fake_.clear_requests();
  auto result = jira_get_issue(client(), "../myself");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().status_code, 404);
  auto parent = jira_get_issue_worklogs(client(), "..");
  ASSERT_FALSE(parent);
  const auto received = fake_.requests();
  ASSERT_EQ(received.size(), 2U);
  // The key stays one path segment because its slash is escaped. Unescaped,
  // /rest/api/3/issue/../myself would resolve to /rest/api/3/myself. A key of just ".." has no
  // slash to escape, so its dots are encoded instead.
  EXPECT_EQ(received[0].path, "/rest/api/3/issue/..%2Fmyself");
  EXPECT_EQ(received[1].path, "/rest/api/3/issue/%2E%2E/worklog");
  EXPECT_EQ(fake_.request_count(Route::Myself), 0U);
}

}  // namespace
}  // namespace quillo::jira
