/*
 * Sends HTTP requests to a running local API and checks both the answer and what it left behind:
 * the timer in memory and in its table, cached issues, visible tickets, worklogs and events. Jira,
 * the clock and the task runner are test doubles, so time moves and queued fetches run when a test
 * says so. A start that needs a Jira fetch waits for the runner, which must therefore be driven
 * while the request is open; ticket reports answer without waiting. The visible-ticket state is
 * shared with the server's handlers and is read under its mutex.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "api_fixture.h"
#include "cache/cache.h"
#include "cache/kept_drafts.h"

namespace quillo::testing {
namespace {

using nlohmann::json;

TEST_F(LocalApiTest, read_only_routes) {
  // With a configuration in place, /jira-host would answer with its base URL instead of null.
  remove_config();
  struct Case {
    const char* name;
    std::string method, path, headers;
    int status;
    std::string body;
  };
  // None of these requests carries an Origin header. The read routes still answer, but /stop-timer
  // refuses. The path must match exactly, and a known path with the wrong method gives 405 rather
  // than 404.
  const std::vector<Case> cases = {
      {"status, no timer", "GET", "/status", "", 200, R"({"running":false})"},
      {"timer state, no timer", "GET", "/timer-state", "", 200,
       R"({"isRunning":false,"issueId":null,"issueKey":null,"startedAt":null})"},
      {"jira host without configuration", "GET", "/jira-host", "", 200, R"({"baseUrl":null})"},
      {"unknown path", "GET", "/nope", "", 404, ""},
      {"trailing slash is another path", "GET", "/status/", "", 404, ""},
      {"listed path, other method", "GET", "/start-timer", "", 405, ""},
      {"stop without origin", "POST", "/stop-timer", "", 403, ""},
  };
  for (const auto& c : cases) {
    auto a = call(c.method, c.path, c.headers);
    EXPECT_EQ(a.status, c.status) << c.name;
    EXPECT_EQ(a.body, c.body) << c.name;
    // Answers depend on the Origin header, so even the 404 and 405 ones must say so, or a cache
    // could hand one origin's answer to another.
    EXPECT_EQ(a.header("vary"), "Origin") << c.name;
    EXPECT_FALSE(a.has("access-control-allow-origin")) << c.name;
    if (!c.body.empty()) {
      EXPECT_EQ(a.header("content-type"), "application/json") << c.name;
    } else {
      EXPECT_FALSE(a.has("content-type")) << c.name;
    }
  }
}

TEST_F(LocalApiTest, timer_state_of_a_running_timer) {
  // The comment is filled in so that comparing whole bodies shows it reaches neither answer. The
  // missing key and id must appear as null, not be left out.
  run_timer(timer::RunningTimer{std::nullopt, std::nullopt, 1234, "secret comment"});
  EXPECT_EQ(call("GET", "/timer-state").body,
            R"({"isRunning":true,"issueId":null,"issueKey":null,"startedAt":1234})");
  EXPECT_EQ(call("GET", "/status").body, R"({"running":true})");
  std::string host = json{{"baseUrl", jira.base_url()}}.dump();
  EXPECT_EQ(call("GET", "/jira-host").body, host);
}

TEST_F(LocalApiTest, accepted_origin_is_echoed_never_a_wildcard) {
  std::string jira_origin = "Origin: " + jira.base_url() + "\r\n";
  for (const std::string& origin : {kExtOrigin, jira_origin}) {
    auto a = call("GET", "/status", origin);
    EXPECT_EQ(a.status, 200);
    // Cuts the bare origin out of the header line: 8 characters of `Origin: ` in front and 2 of
    // line ending behind, hence the length minus 10.
    EXPECT_EQ(a.header("access-control-allow-origin"), origin.substr(8, origin.size() - 10));
    EXPECT_EQ(a.header("vary"), "Origin");
  }
  auto preflight = call("OPTIONS", "/start-timer", kExtOrigin + "Access-Control-Request-Method: POST\r\n");
  EXPECT_EQ(preflight.status, 200);
  EXPECT_EQ(preflight.header("access-control-allow-methods"), "GET,POST");
  EXPECT_EQ(preflight.header("access-control-allow-headers"), "*");
}

TEST_F(LocalApiTest, cross_site_origin_is_refused_on_every_route) {
  // Near misses of the accepted origin: another id, the right id with the scheme in capitals, the
  // right id under another browser's scheme. Browsers send `null` for pages without an origin of
  // their own, such as sandboxed frames, so it must not pass as a missing header.
  const std::vector<std::string> origins = {"https://evil.example",
                                            "chrome-extension://otherextensionidotherextensionid",
                                            "CHROME-EXTENSION://" + std::string(kExtensionId),
                                            "moz-extension://" + std::string(kExtensionId), "null"};
  const std::vector<std::pair<std::string, std::string>> routes = {
      {"GET", "/status"},           {"GET", "/jira-host"},
      {"POST", "/visible-tickets"}, {"POST", "/active-ticket"},
      {"GET", "/timer-state"},      {"POST", "/start-timer"},
      {"POST", "/stop-timer"},      {"GET", "/auth/pending"},
      {"POST", "/auth/token"},      {"GET", "/nope"}};
  // A timer has to be running beforehand, or a /stop-timer that got through would leave nothing
  // for the last check to notice.
  run_timer(timer::RunningTimer{"A-1", "10001", now() - 120000, std::nullopt});
  for (const auto& origin : origins) {
    for (const auto& [method, path] : routes) {
      auto a = call(method, path, "Origin: " + origin + "\r\n" + kJson, R"({"issueKey":"A-1"})");
      // The unknown path gives 403 here as well, not 404, so a refused origin can't learn from the
      // status which routes exist.
      EXPECT_EQ(a.status, 403) << origin << " " << path;
      EXPECT_FALSE(a.has("access-control-allow-origin")) << origin << " " << path;
    }
    auto preflight =
        call("OPTIONS", "/start-timer", "Origin: " + origin + "\r\nAccess-Control-Request-Method: POST\r\n");
    EXPECT_EQ(preflight.status, 403) << origin;
    EXPECT_FALSE(preflight.has("access-control-allow-headers")) << origin;
  }
  EXPECT_TRUE(timer_in_memory());  // the timer kept running
}

// The extension's content script reports the active ticket from the Jira
// site's pages; the writing routes stay the background page's, and each
// preflight answers as its route would.
TEST_F(LocalApiTest, jira_site_origin_reports_the_active_ticket_and_preflights_match_their_route) {
  ASSERT_TRUE(
      cache::upsert_issue(db(), cache::IssueCacheRow{.issue_key = "A-1", .issue_id = "1", .summary = "S"}));
  const std::string site = "Origin: " + jira.base_url() + "\r\n";
  auto active = call("POST", "/active-ticket", site + kJson, R"({"issueKey":"A-1","issueSummary":""})");
  EXPECT_EQ(active.status, 200);
  EXPECT_EQ(active.header("access-control-allow-origin"), jira.base_url());
  struct Case {
    std::string path;
    std::string origin;
    int status;
    bool allowed;
  };
  // /start-timer is listed with both origins to show that the caller decides the outcome, not the
  // path alone.
  const Case cases[] = {
      {"/active-ticket", site, 200, true},       {"/timer-state", site, 200, true},
      {"/start-timer", site, 403, false},        {"/visible-tickets", site, 403, false},
      {"/stop-timer", site, 403, false},         {"/start-timer", kExtOrigin, 200, true},
      {"/active-ticket", kExtOrigin, 200, true},
  };
  for (const auto& c : cases) {
    auto preflight = call("OPTIONS", c.path, c.origin + "Access-Control-Request-Method: POST\r\n");
    EXPECT_EQ(preflight.status, c.status) << c.path << " " << c.origin;
    EXPECT_EQ(preflight.has("access-control-allow-methods"), c.allowed) << c.path << " " << c.origin;
  }
  // The request itself must be refused too, not just its preflight, because a client can send the
  // POST without asking first.
  EXPECT_EQ(call("POST", "/start-timer", site + kJson, R"({"issueKey":"A-1"})").status, 403);
  EXPECT_FALSE(timer_in_memory());
}

// Each route's method, callers and preflight come from one place: a wrong
// method names the route's own, and a preflight answers as the route would.
TEST_F(LocalApiTest, every_route_answers_its_method_and_preflight_as_its_handler_does) {
  const std::string own = "Origin: http://127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string ask = "Access-Control-Request-Method: POST\r\n";
  struct Case {
    std::string path, method;
    int preflight_from_extension, preflight_from_own_page;
  };
  // The API's own page may call only /auth/token, which in turn refuses the extension.
  // /auth/callback grants a preflight to neither.
  const Case cases[] = {
      {"/status", "GET", 200, 403},         {"/jira-host", "GET", 200, 403},
      {"/timer-state", "GET", 200, 403},    {"/visible-tickets", "POST", 200, 403},
      {"/active-ticket", "POST", 200, 403}, {"/start-timer", "POST", 200, 403},
      {"/stop-timer", "POST", 200, 403},    {"/auth/callback", "GET", 403, 403},
      {"/auth/token", "POST", 403, 200},    {"/auth/pending", "GET", 200, 403},
  };
  for (const auto& c : cases) {
    // Sends the opposite method without an Origin header. The POST routes then answer 405 rather
    // than 403, so the method is checked before the missing origin.
    auto other = call(c.method == "GET" ? "POST" : "GET", c.path);
    EXPECT_EQ(other.status, 405) << c.path;
    EXPECT_EQ(other.header("allow"), c.method) << c.path;
    EXPECT_EQ(call("OPTIONS", c.path, kExtOrigin + ask).status, c.preflight_from_extension) << c.path;
    EXPECT_EQ(call("OPTIONS", c.path, own + ask).status, c.preflight_from_own_page) << c.path;
  }
  EXPECT_EQ(call("OPTIONS", "/nope", kExtOrigin + ask).status, 404);
  EXPECT_EQ(call("GET", "/auth/pending").status, 403);  // the extension's only, also without a body
}

// A body the route would refuse for its missing origin is refused from the
// headers, before it is sent: 500 such uploads held 800 MiB.
TEST_F(LocalApiTest, bodies_without_an_accepted_origin_are_refused_before_they_are_read) {
  for (const char* path : {"/visible-tickets", "/active-ticket", "/start-timer", "/stop-timer"}) {
    // Only the headers are sent. A server that waited for the promised 2000000 bytes would not
    // answer within the two seconds, and since that length is below the 2097152 limit, the refusal
    // can't come from the size.
    RawConnection c(port);
    c.send(std::string("POST ") + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
           kJson + "Content-Length: 2000000\r\n\r\n");
    EXPECT_EQ(c.read_answer(std::chrono::milliseconds(2000)).status, 403) << path;
  }
}

TEST_F(LocalApiTest, dns_rebinding_host_is_refused) {
  const std::vector<std::string> hosts = {"evil.example:" + std::to_string(port), "evil.example",
                                          "127.0.0.1:" + std::to_string(port + 1), "127.0.0.1",
                                          "localhost.evil.example:" + std::to_string(port)};
  for (const auto& host : hosts)
    EXPECT_EQ(call("GET", "/status", "Host: " + host + "\r\n").status, 403) << host;
  EXPECT_EQ(call("GET", "/status", "Host: localhost:" + std::to_string(port) + "\r\n").status, 200);
  EXPECT_EQ(call("GET", "/status", "Host: LOCALHOST:" + std::to_string(port) + "\r\n").status, 200);
}

TEST_F(LocalApiTest, oversized_body_is_refused_before_it_is_read) {
  RawConnection c(port);
  // One byte above the limit of 2 MiB (2 * 1024 * 1024 = 2097152), announced in the header and
  // never sent.
  c.send("POST /visible-tickets HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + kExtOrigin +
         kJson + "Content-Length: 2097153\r\n\r\n");
  EXPECT_EQ(c.read_answer().status, 413);
  std::string at_limit(2097152, ' ');
  // The JSON is 14 characters long and overwrites as many spaces, so the body stays exactly at the
  // limit. The spaces after it are valid JSON whitespace.
  at_limit.replace(0, 14, R"({"tickets":[]})");
  EXPECT_EQ(call("POST", "/visible-tickets", kExtOrigin + kJson, at_limit).status, 200);
}

// Calls the origin check directly. The id has to match as a whole and byte for byte: with `abc`
// listed, `abcd` and an `abc` followed by a stray byte both fail.
TEST_F(LocalApiTest, extension_origin_rule) {
  server::LocalApiOptions options;
  options.extension_ids = {"abc"};
  auto with_origin = [](std::string value) {
    server::HttpRequest r;
    r.headers.emplace_back("Origin", std::move(value));
    return r;
  };
  struct Case {
    const char* name;
    std::string origin;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"listed chrome id", "chrome-extension://abc", true},
      {"listed safari id", "safari-web-extension://abc", true},
      {"unlisted id", "chrome-extension://abd", false},
      {"listed id as a prefix", "chrome-extension://abcd", false},
      {"bare prefix", "chrome-extension://", false},
      {"other letter case", "Chrome-extension://abc", false},
      {"web page", "https://abc", false},
      {"byte above 0x7E", "chrome-extension://abc\x80", false},
      {"empty", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(server::is_extension_origin(with_origin(c.origin), options), c.allowed) << c.name;
  EXPECT_FALSE(server::is_extension_origin(server::HttpRequest{}, options));
  // An empty list admits no extension by itself; it takes the separate flag to turn it into a list
  // that admits them all.
  options.extension_ids.clear();
  EXPECT_FALSE(server::is_extension_origin(with_origin("chrome-extension://any"), options));
  options.any_extension_when_empty = true;
  EXPECT_TRUE(server::is_extension_origin(with_origin("chrome-extension://any"), options));
}

TEST_F(LocalApiTest, options_from_the_environment) {
  auto env = [](std::map<std::string, std::string> vars) {
    // Captures the map by value, because the returned lookup is used after the parameter is gone.
    // A name not in the map reads as unset.
    return [vars](std::string_view name) -> std::optional<std::string> {
      auto it = vars.find(std::string(name));
      return it == vars.end() ? std::nullopt : std::optional(it->second);
    };
  };
  auto defaults = server::local_api_options(env({}));
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->port, 27420);
  // Compares emptiness only, so the check holds whether or not the build has ids of its own.
  EXPECT_EQ(defaults->extension_ids.empty(), server::kDefaultExtensionIds.empty());
  // A user's own ids come from a file beside the configuration file.
  const auto home = dir.path() / "ext-home";
  std::filesystem::create_directories(home / ".config" / "hourlens");
  {
    std::ofstream file(home / ".config" / "hourlens" / "extension-ids.txt");
    file << "# mine\nmineid  # the unpacked build\n\nb\n";
  }
  auto listed = server::local_api_options(env({{"HOME", home.string()}, {"QUILLO_EXTENSION_IDS", "a, b"}}));
  ASSERT_TRUE(listed);
  // Ids from the variable come first, then those of the file. `b` stands in both and is kept once;
  // in the file a `#` ends the line's content, even after an id, and blank lines are skipped.
  EXPECT_EQ(listed->extension_ids, (std::vector<std::string>{"a", "b", "mineid"}));
  EXPECT_EQ(server::describe_extension_ids(*listed), "local API: allowed browser extensions: a, b, mineid");
  // HOME is not set this time, so the file written above adds nothing.
  auto set = server::local_api_options(env({{"QUILLO_API_PORT", "31000"}, {"QUILLO_EXTENSION_IDS", "a, b"}}));
  ASSERT_TRUE(set);
  EXPECT_EQ(set->port, 31000);
  EXPECT_EQ(set->extension_ids, (std::vector<std::string>{"a", "b"}));
  // A bad port fails the whole call instead of falling back to the default. 0 and 65536 lie just
  // outside the valid range, and `80x` must not be read as 80.
  for (const char* bad : {"0", "65536", "x", "80x"})
    EXPECT_FALSE(server::local_api_options(env({{"QUILLO_API_PORT", bad}}))) << bad;
}

TEST_F(LocalApiTest, a_taken_port_stops_only_the_api) {
  server::LocalApiOptions options;
  // The fixture's server already holds this port. The second start must return an error, whose
  // ending after the colon is left open here, and the first server must go on answering.
  options.port = port;
  auto second = server::LocalApi::start(t.app, options);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().starts_with("failed to bind port " + std::to_string(port) + ": "))
      << second.error();
  EXPECT_EQ(call("GET", "/status").status, 200);
}

TEST_F(LocalApiTest, visible_tickets_report_and_refresh) {
  ASSERT_TRUE(cache::upsert_issue(
      db(), cache::IssueCacheRow{.issue_key = "A-1", .issue_id = "1", .summary = "Cached"}));
  auto post = [&](const std::string& body) {
    return call("POST", "/visible-tickets", kExtOrigin + kJson, body).status;
  };
  EXPECT_EQ(
      post(
          R"({"tickets":[{"issueKey":"A-1","issueSummary":" Page "}],"activeIssue":{"issueKey":"A-1","issueSummary":""}})"),
      200);
  {
    // The braces release the lock before the next request, whose handler works on the same state.
    std::lock_guard lock(visible->mutex);
    ASSERT_EQ(visible->tickets.size(), 1u);
    // The id `1` comes from the cached row, since the page sends only key and summary. The summary
    // is kept with its spaces, here and in the cache.
    EXPECT_EQ(visible->tickets[0], (commands::VisibleTicket{"A-1", "1", " Page "}));
    EXPECT_EQ(visible->active_issue, "A-1");
    EXPECT_EQ(visible->last_heartbeat_ms, now());
  }
  EXPECT_EQ((*cache::get_issue_by_key(db(), "A-1"))->summary, " Page ");
  EXPECT_EQ(events_named("tray-popover:refresh"), 1u);
  t.clock->advance(1000);
  EXPECT_EQ(
      post(
          R"({"tickets":[{"issueKey":"A-1","issueSummary":"  "}],"activeIssue":{"issueKey":"A-1","issueSummary":""}})"),
      200);
  EXPECT_EQ(events_named("tray-popover:refresh"), 1u);  // same keys: no refresh
  {
    // A blank summary does not replace the known one, so ` Page ` survives the report of two
    // spaces. The heartbeat still moves on, though no refresh is sent.
    std::lock_guard lock(visible->mutex);
    EXPECT_EQ(visible->tickets[0].summary, " Page ");
    EXPECT_EQ(visible->last_heartbeat_ms, now());
  }
  EXPECT_EQ(call("POST", "/visible-tickets", kJson, R"({"tickets":[]})").status, 403);
  EXPECT_EQ(call("POST", "/active-ticket", kJson, R"({"issueKey":"A-1","issueSummary":""})").status, 403);
}

TEST_F(LocalApiTest, unknown_ticket_flood_starts_a_few_fetches_only) {
  // Of all the keys reported below, this is the only issue Jira knows.
  jira.seed_issue(issue("20001", "NEW-1", "Fetched"));
  std::string tickets;
  // Taking the index modulo 100 names NEW-0 to NEW-99 twice each, and `new-1` is added below in
  // other letter case.
  for (int i = 0; i < 200; ++i)
    tickets += std::string(i ? "," : "") + R"({"issueKey":"NEW-)" + std::to_string(i % 100) +
               R"(","issueSummary":""})";
  tickets += R"(,{"issueKey":"new-1","issueSummary":""})";
  ASSERT_EQ(call("POST", "/visible-tickets", kExtOrigin + kJson, R"({"tickets":[)" + tickets + "]}").status,
            200);
  // All those unknown keys leave four fetches queued. The request has already answered 200, so the
  // rest are dropped without an error to the caller.
  EXPECT_EQ(t.runner->spawned_count(), 4u);
  t.runner->run_all();
  EXPECT_EQ(jira.request_count(), 4u);
  // The lookup has two layers: the outer one tells whether the query worked, the inner one whether
  // a row was found. The star tests the inner one.
  EXPECT_TRUE(*cache::get_issue_by_key(db(), "NEW-1"));
  // finished fetches free their places
  ASSERT_EQ(
      call("POST", "/active-ticket", kExtOrigin + kJson, R"({"issueKey":"NEW-50","issueSummary":""})").status,
      200);
  EXPECT_EQ(t.runner->spawned_count(), 5u);
}

TEST_F(LocalApiTest, start_and_stop_timer_from_the_extension) {
  jira.seed_issue(issue("30001", "JIR-7", "From Jira"));
  auto start = [&](const std::string& body) {
    // The handler waits for its Jira fetch, so the runner has to work while the request is open.
    return call_running_tasks("POST", "/start-timer", kExtOrigin + kJson, body).status;
  };
  EXPECT_EQ(start(R"({"issueKey":"   "})"), 400);
  EXPECT_EQ(start(R"({"issueKey":"NOPE-1"})"), 404);
  EXPECT_FALSE(timer_in_memory());
  // A plain call is enough here, as the missing origin is refused before any fetch.
  EXPECT_EQ(call("POST", "/start-timer", kJson, R"({"issueKey":"JIR-7"})").status, 403);

  // The key is trimmed before use, which is also why the blank key above is a 400 and not an
  // unknown issue.
  EXPECT_EQ(start(R"({"issueKey":"  JIR-7 ","extra":1})"), 200);
  auto running = timer_in_memory();
  ASSERT_TRUE(running);
  EXPECT_EQ(running->issue_key, "JIR-7");
  EXPECT_EQ(running->issue_id, "30001");
  // Memory and table must hold the same timer, since later steps read either one.
  EXPECT_EQ(timer_row(), running);
  EXPECT_EQ((*cache::get_issue_by_key(db(), "JIR-7"))->summary, "From Jira");
  std::size_t posted = t.backend->posted_count();
  EXPECT_GE(posted, 1u);  // the tray rebuild

  t.clock->advance(5000);
  // Starting the issue that already runs is a success that changes nothing: the clock moved 5
  // seconds, yet started_at stays, so no tracked time is lost.
  EXPECT_EQ(start(R"(["JIR-7"])"), 200);  // already running: kept as it was
  EXPECT_EQ(timer_in_memory()->started_at, running->started_at);

  t.clock->advance(120000);
  // The body is not JSON and has no content type; stopping needs only the accepted origin.
  EXPECT_EQ(call("POST", "/stop-timer", kExtOrigin, "ignored").status, 200);
  EXPECT_FALSE(timer_in_memory());
  EXPECT_FALSE(timer_row());
  auto worklogs = all_worklogs();
  // The single worklog stands for one run of 5000 + 120000 ms, because the repeated start did not
  // split it. Stopping again with no timer is a success too.
  ASSERT_EQ(worklogs.size(), 1u);
  EXPECT_EQ(call("POST", "/stop-timer", kExtOrigin).status, 200);  // nothing runs
}

}  // namespace
}  // namespace quillo::testing

namespace quillo::testing {
namespace {

// An issue the extension starts is cached by the one rule of every cache writer:
// an Epic parent wins over the epic-link field.
TEST_F(LocalApiTest, started_issue_is_cached_with_its_epic_parent_before_the_epic_link) {
  auto started = issue("30002", "JIR-8", "Child");
  // The type name is in capitals, so recognising an Epic must not depend on letter case. The link
  // field names another key, which makes it visible which source was used.
  started.fields["parent"] = {{"key", "EP-1"},
                              {"fields", {{"summary", "The epic"}, {"issuetype", {{"name", "EPIC"}}}}}};
  started.fields["customfield_10014"] = "OTHER-9";
  jira.seed_issue(started);
  ASSERT_EQ(call_running_tasks("POST", "/start-timer", kExtOrigin + kJson, R"({"issueKey":"JIR-8"})").status,
            200);
  auto cached = cache::get_issue_by_key(db(), "JIR-8");
  ASSERT_TRUE(cached && *cached);
  EXPECT_EQ((*cached)->epic_key, "EP-1");
  EXPECT_EQ((*cached)->epic_summary, "The epic");
}

TEST_F(LocalApiTest, browser_stop_of_a_timer_without_an_issue_keeps_its_time) {
  // Jira is not given A-1, so the start below succeeds through this cached row.
  ASSERT_TRUE(
      cache::upsert_issue(db(), cache::IssueCacheRow{.issue_key = "A-1", .issue_id = "1", .summary = "One"}));
  // A timer without an issue can't become a worklog. Its time has to be kept as a draft, first
  // when another start replaces it and then, for the timer set below, when it is stopped; hence
  // two drafts at the end.
  run_timer(timer::RunningTimer{std::nullopt, std::nullopt, now() - 300000, std::nullopt});
  EXPECT_EQ(call_running_tasks("POST", "/start-timer", kExtOrigin + kJson, R"({"issueKey":"A-1"})").status,
            200);
  run_timer(timer::RunningTimer{std::nullopt, std::nullopt, now() - 120000, std::nullopt});
  EXPECT_EQ(call("POST", "/stop-timer", kExtOrigin).status, 200);
  auto kept = cache::take_kept_drafts(db());
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->size(), 2u);
}

}  // namespace
}  // namespace quillo::testing

namespace quillo::testing {
namespace {

// Four starts of issues that are not cached, with Jira hanging, held all four
// handler threads: no other route answered until Jira did.
TEST_F(LocalApiTest, hanging_jira_fetches_leave_the_other_routes_answering) {
  // Six hangs for six starts, which is more than the four handler threads, so handlers that
  // blocked on Jira would leave none for the timed request.
  jira.fail_next(fakes::Fault::of(fakes::FaultKind::Hang), 6, fakes::Route::Issue);
  std::vector<std::future<RawAnswer>> starts;
  for (int i = 0; i < 6; ++i)
    starts.push_back(std::async(std::launch::async, [this, i] {
      return call("POST", "/start-timer", kExtOrigin + kJson,
                  R"({"issueKey":"SLOW-)" + std::to_string(i) + R"("})");
    }));
  // The test's runner runs its tasks one after the other, on this thread.
  std::atomic<bool> done{false};
  std::atomic<bool> releasing{false};
  // Releases again and again, because the runner brings the fetches to Jira one at a time: the
  // next one can hang only after the previous one was let go.
  std::thread releaser([&] {
    while (!done.load()) {
      if (releasing.load()) jira.release_hangs();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  // The first hanging fetch blocks run_all, so the runner gets a thread of its own and the test's
  // thread stays free to time the request.
  std::thread tasks([&] {
    while (!done.load()) {
      t.runner->run_all();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  // Gives the starts time to reach their handlers, or the request below would be timed against an
  // idle server.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto before = std::chrono::steady_clock::now();
  const RawAnswer state = call("GET", "/timer-state", kExtOrigin);
  const auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_EQ(state.status, 200);
  EXPECT_LT(waited, std::chrono::seconds(2));
  // Set only after the measurement, so the quick answer above can't be owed to Jira having been
  // released.
  releasing.store(true);
  for (auto& start : starts) EXPECT_NE(start.get().status, 0) << "every start gets its answer";
  // The starts must be collected first. Ending the two loops earlier would leave the remaining
  // fetches without a runner or a release, and their requests waiting.
  done.store(true);
  tasks.join();
  releaser.join();
}

TEST_F(LocalApiTest, large_reports_are_written_at_once_and_oversized_ones_refused) {
  auto report = [](int count, const std::string& summary) {
    std::string tickets;
    for (int i = 0; i < count; ++i)
      tickets += std::string(i ? "," : "") + R"({"issueKey":"R-)" + std::to_string(i) +
                 R"(","issueSummary":")" + summary + R"("})";
    return R"({"tickets":[)" + tickets + "]}";
  };
  std::vector<cache::IssueCacheRow> rows;
  for (int i = 0; i < 500; ++i)
    rows.push_back({.issue_key = "R-" + std::to_string(i), .issue_id = std::to_string(i), .summary = "old"});
  ASSERT_TRUE(cache::upsert_issues(db(), rows));
  EXPECT_EQ(call("POST", "/visible-tickets", kExtOrigin + kJson, report(500, "new")).status, 200);
  // First, middle and last key, to show that the whole report was stored and not just its
  // beginning.
  for (const char* key : {"R-0", "R-250", "R-499"})
    EXPECT_EQ((*cache::get_issue_by_key(db(), key))->summary, "new");
  {
    std::lock_guard lock(visible->mutex);
    EXPECT_EQ(visible->tickets.size(), 500u);
  }
  // One ticket above the limit of 500. The body is only some 22 KB, so it is the count that is
  // refused and not the size. Nothing of it may be stored: R-0 still reads `new`, not `newer`.
  EXPECT_EQ(call("POST", "/visible-tickets", kExtOrigin + kJson, report(501, "newer")).status, 413);
  EXPECT_EQ((*cache::get_issue_by_key(db(), "R-0"))->summary, "new");
}

}  // namespace
}  // namespace quillo::testing
