#pragma once

// An in-process fake of the Jira Cloud REST API v3 on 127.0.0.1 (any free port),
// for tests and benchmarks of everything that talks to Jira.
//
// Served routes (answers follow Jira's OpenAPI description):
//   GET    /rest/api/3/myself
//   GET    /rest/api/3/issue/{key or id}                    (?fields= accepted, all fields served)
//   POST   /rest/api/3/search/jql                           (nextPageToken paging) A query of the form
//          `issuekey in ("A", "B")` (or `key in (...)`) answers those seeded issues; any other jql is
//          not evaluated: it answers the keys set with set_search_result, else every seeded issue.
//   GET    /rest/api/3/issue/{id or key}/worklog?startAt=&maxResults=   (pages of at most 5000)
//   POST   /rest/api/3/issue/{id or key}/worklog
//   PUT    /rest/api/3/issue/{id or key}/worklog/{worklogId}
//   DELETE /rest/api/3/issue/{id or key}/worklog/{worklogId}
//   GET    any path set with set_avatar (image bytes)
// Every request is recorded (method, path, query, headers, body) before faults apply.
// Unknown issues answer 404 with Jira's error collection; requests without an
// Authorization header answer 401.
//
// Thread rule: every method may be called from any thread while the server runs;
// state is behind one mutex, never held while a handler sleeps.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillo::fakes {

struct RecordedRequest {
  std::string method;
  std::string path;   // decoded as received on the wire (percent escapes kept)
  std::string query;  // raw, without "?"
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;

  std::optional<std::string> header(std::string_view lower_name) const;
  std::optional<std::string> param(std::string_view name) const;  // from the query
};

struct FakeUser {
  std::string account_id = "acc-1";
  std::string display_name = "Test User";
  std::optional<std::string> email_address = "user@example.com";
  std::map<std::string, std::string> avatar_urls;
};

struct FakeIssue {
  std::string id;   // numeric text, e.g. "10001"
  std::string key;  // e.g. "PROJ-1"
  // Jira's "fields" object as served; at least "summary". make_issue fills a usual one.
  nlohmann::json fields = nlohmann::json::object();
};
FakeIssue make_issue(std::string id, std::string key, std::string summary);

struct FakeWorklog {
  std::string id;        // numeric text; assigned by the fake when empty
  std::string issue_id;  // the issue's id (a key is resolved when the issue is seeded)
  std::string author_account_id = "acc-1";
  std::string author_display_name = "Test User";
  std::string started;  // Jira's text, e.g. "2024-03-01T09:00:00.000+0000"
  std::uint64_t time_spent_seconds = 0;
  std::optional<nlohmann::json> comment;  // ADF document as received
  // When Jira made it, Jira's text; empty: served as `started`. A posted
  // worklog gets the wall clock's time.
  std::string created{};
};

enum class Route {
  Any,
  Myself,
  Issue,
  Search,        // every search; as a fault filter it also matches SearchByKeys
  SearchByKeys,  // a search of the `issuekey in (...)` form
  ListWorklogs,
  AddWorklog,
  UpdateWorklog,
  DeleteWorklog,
  Avatar,
};

enum class FaultKind {
  Delay,          // wait `delay`, then answer normally
  Hang,           // never answer before headers (until release_hangs, stop, or 120 s)
  Gate,           // hold the request until release_hangs (or stop), then answer normally
  Status,         // answer `status` with `body` (and Retry-After when set); nothing applied
  TruncateBody,   // the normal status and headers, then half the body and the connection closed
  StallBody,      // the normal status and headers, part of the body, then silence (as Hang)
  BadJson,        // status 200 with a body that is not JSON
  Redirect,       // 302 to `location`
  RedirectLoop,   // 302 to the same URL, for ever
  Drop,           // close the connection before any answer; nothing applied
  ApplyThenDrop,  // apply the request (the worklog is created/changed/deleted), then drop
  ApplyThenHang,  // apply the request, then never answer (until the client gives up)
};

struct Fault {
  FaultKind kind = FaultKind::Status;
  int status = 500;
  std::string body;
  std::optional<std::string> retry_after;  // Retry-After header of a Status answer
  std::chrono::milliseconds delay{0};
  std::string location;

  static Fault with_status(int status, std::string body = {});
  static Fault too_many_requests(std::string retry_after);  // 429 with Retry-After
  static Fault of(FaultKind kind);
  static Fault delayed(std::chrono::milliseconds delay);
  static Fault redirect_to(std::string location);
};

class FakeJira {
 public:
  FakeJira();
  ~FakeJira();
  FakeJira(const FakeJira&) = delete;
  FakeJira& operator=(const FakeJira&) = delete;

  // Binds 127.0.0.1:port (0 = any free port) and serves on its own thread;
  // returns once connections are accepted. Throws std::runtime_error when the bind fails.
  void start(std::uint16_t port = 0);
  void stop();  // releases hanging handlers; idempotent; the destructor calls it
  std::uint16_t port() const;
  std::string base_url() const;  // "http://127.0.0.1:PORT", no trailing "/"

  // Seeding and state.
  void set_myself(FakeUser user);
  void seed_issue(FakeIssue issue);
  // Returns the id it stored under (assigned when empty).
  std::string seed_worklog(FakeWorklog worklog);
  // The worklogs of an issue (id or key), in Jira's order.
  std::vector<FakeWorklog> worklogs(std::string_view issue_id_or_key) const;
  std::vector<FakeWorklog> all_worklogs() const;
  std::vector<FakeIssue> issues() const;
  // Fix the issues that every search answers (the jql is not evaluated); none = all seeded issues.
  void set_search_result(std::optional<std::vector<std::string>> issue_keys);
  // Issues per search answer when the request asks for more (default 100).
  void set_search_page_size(std::size_t size);
  void set_avatar(std::string path, std::string bytes, std::string content_type);
  void reset();  // forget all state, faults and requests (the user goes back to its default)

  // Requests as received, oldest first.
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests(Route route) const;
  std::size_t request_count(Route route = Route::Any) const;
  // Waits until `count` requests of the route were received; false after `timeout`.
  bool wait_for_requests(Route route, std::size_t count, std::chrono::milliseconds timeout) const;
  void clear_requests();

  // Faults. A queued fault (fail_next) is used by the next `count` requests of
  // the route and wins over a standing one (set_route_fault).
  void fail_next(Fault fault, std::size_t count = 1, Route route = Route::Any);
  void set_route_fault(Route route, std::optional<Fault> fault);
  // Drops this share (0..1) of requests, chosen by a generator seeded with `seed`.
  void set_drop_share(double share, std::uint64_t seed = 1);
  void set_latency(std::chrono::milliseconds per_request);  // e.g. 20 ms for benchmarks
  // The most requests that were being handled at the same time since the last reset.
  std::size_t max_in_flight() const;
  void reset_max_in_flight();
  void clear_faults();
  void release_hangs();

  // Seeds from JSON: {"myself": {...FakeUser keys in Jira's spelling...},
  // "issues": [{"id","key","fields"}], "worklogs": [{"id","issueId","author":{"accountId",
  // "displayName"},"started","timeSpentSeconds","comment"}]}. Throws on a malformed seed.
  void load_seed(const nlohmann::json& seed);
  // Control routes for out-of-process users (the fake_jira program):
  //   POST /_fake/seed (body as load_seed)   POST /_fake/reset
  //   POST /_fake/fault {"route":"addWorklog","kind":"status","count":1,"status":429,
  //                      "body":"...","retryAfter":"2","delayMs":0,"location":"..."}
  //        ("count" absent = standing fault of the route; "kind":"none" clears it)
  //   POST /_fake/latency {"ms":20}          POST /_fake/release
  //   GET  /_fake/requests                    GET /_fake/worklogs?issue=ID_OR_KEY
  // Call before start().
  void enable_control_routes();

  // The route a request of this method and path is served by (Any when none).
  static Route route_of(std::string_view method, std::string_view path);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillo::fakes
