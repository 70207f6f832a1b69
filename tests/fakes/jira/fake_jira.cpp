/*
 * Answers a part of Jira's REST API from memory, with faults that a test can order. A request goes
 * through Impl::handle, which records it, picks at most one fault, waits out the latency, and then
 * either plays the fault or lets serve read or change the issues and worklogs. One mutex guards
 * that state between the handler threads and the test; it is let go during sleeps and hangs so
 * that other requests go on. A test seeds the state, calls start, and ends with stop, which frees
 * hanging handlers before it joins the server thread.
 */
#include "fake_jira.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

namespace quillo::fakes {

namespace {

// The wall clock in Jira's form, "2024-03-01T09:00:00.000+0000".
std::string jira_time_now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[40];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  // Adding 1000 and dropping the first digit pads the milliseconds to three places: 7 becomes
  // "1007" and then "007".
  return std::string(text, n) + "." + std::to_string(1000 + ms).substr(1) + "+0000";
}

using nlohmann::json;

constexpr std::string_view kApi = "/rest/api/3/";
constexpr std::size_t kMaxWorklogPage = 5000;

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast is needed because tolower is undefined for negative values other than EOF. The result
  // has as many bytes as the input, and keys_of_in_query relies on that.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' is decoded only when two hex digits follow it: "%41" gives "A", while "%4" and "%zz"
    // pass through unchanged. A plus sign becomes a space only for query strings; in a path it
    // stands for itself.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += (plus_is_space && text[i] == '+') ? ' ' : text[i];
  }
  return out;
}

std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  // The comparison is <= so that a trailing slash gives one more, empty part: "issue/K/" makes
  // three parts and does not match the two-part issue route. Splitting comes before decoding,
  // which keeps an encoded slash ("%2F") inside its own segment.
  while (pos <= path.size()) {
    const auto next = path.find('/', pos);
    const auto end = next == std::string_view::npos ? path.size() : next;
    parts.emplace_back(percent_decode(path.substr(pos, end - pos), false));
    if (next == std::string_view::npos) break;
    pos = next + 1;
  }
  return parts;
}

// Route and path parameters of an API path ("/rest/api/3/issue/K/worklog/W").
struct Parsed {
  Route route = Route::Any;
  std::string issue;    // decoded
  std::string worklog;  // decoded
};

// Leaves the route at Any for whatever it does not know; handle_counted then tries the path as an
// avatar or a control route before it answers 404. Both kinds of search come out as Search here,
// because telling them apart takes the body, which search_route reads later.
Parsed parse_route(std::string_view method, std::string_view raw_path) {
  Parsed parsed;
  if (!raw_path.starts_with(kApi)) return parsed;
  const auto parts = split_path(raw_path.substr(kApi.size()));
  if (parts.size() == 1 && parts[0] == "myself" && method == "GET") {
    parsed.route = Route::Myself;
  } else if (parts.size() == 2 && parts[0] == "search" && parts[1] == "jql" && method == "POST") {
    parsed.route = Route::Search;
  } else if (parts.size() == 2 && parts[0] == "issue" && method == "GET") {
    parsed.route = Route::Issue;
    parsed.issue = parts[1];
  } else if (parts.size() == 3 && parts[0] == "issue" && parts[2] == "worklog") {
    // The issue is filled in before the method is looked at, so an unsupported method such as PUT
    // here still ends with route Any.
    parsed.issue = parts[1];
    if (method == "GET") parsed.route = Route::ListWorklogs;
    if (method == "POST") parsed.route = Route::AddWorklog;
  } else if (parts.size() == 4 && parts[0] == "issue" && parts[2] == "worklog") {
    parsed.issue = parts[1];
    parsed.worklog = parts[3];
    if (method == "PUT") parsed.route = Route::UpdateWorklog;
    if (method == "DELETE") parsed.route = Route::DeleteWorklog;
  }
  return parsed;
}

// These are the names the fault control route accepts, compared with their case. A new Route needs
// an entry here before that route can be given by name.
std::optional<Route> route_from_name(std::string_view name) {
  static const std::pair<std::string_view, Route> names[] = {
      {"any", Route::Any},
      {"myself", Route::Myself},
      {"issue", Route::Issue},
      {"search", Route::Search},
      {"searchByKeys", Route::SearchByKeys},
      {"listWorklogs", Route::ListWorklogs},
      {"addWorklog", Route::AddWorklog},
      {"updateWorklog", Route::UpdateWorklog},
      {"deleteWorklog", Route::DeleteWorklog},
      {"avatar", Route::Avatar},
  };
  for (const auto& [n, r] : names)
    if (n == name) return r;
  return std::nullopt;
}

// The word "none" is not in this table: control handles it before it asks here, as it removes a
// fault instead of naming one.
std::optional<FaultKind> fault_from_name(std::string_view name) {
  static const std::pair<std::string_view, FaultKind> names[] = {
      {"delay", FaultKind::Delay},
      {"hang", FaultKind::Hang},
      {"gate", FaultKind::Gate},
      {"status", FaultKind::Status},
      {"truncateBody", FaultKind::TruncateBody},
      {"stallBody", FaultKind::StallBody},
      {"badJson", FaultKind::BadJson},
      {"redirect", FaultKind::Redirect},
      {"redirectLoop", FaultKind::RedirectLoop},
      {"drop", FaultKind::Drop},
      {"applyThenDrop", FaultKind::ApplyThenDrop},
      {"applyThenHang", FaultKind::ApplyThenHang},
  };
  for (const auto& [n, k] : names)
    if (n == name) return k;
  return std::nullopt;
}

// Closes the server side of the connection a request came on, before anything
// was written: the client sees the connection end without an answer. The
// handler cannot reach its socket through cpp-httplib, so it is found by its
// two ports among the process's descriptors.
void abort_connection(const httplib::Request& req) {
  std::error_code ec;
  // /proc/self/fd lists the process's own descriptors, so this depends on Linux. With the
  // error_code, a directory that cannot be opened gives an empty loop instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const auto name = entry.path().filename().string();
    char* end = nullptr;
    const long fd = std::strtol(name.c_str(), &end, 10);
    if (end == name.c_str() || *end != '\0') continue;
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t local_len = sizeof(local);
    socklen_t peer_len = sizeof(peer);
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &local_len) != 0) continue;
    if (local.sin_family != AF_INET) continue;
    if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) continue;
    // A client in the same process holds a socket with the same two ports the other way round, so
    // checking which is local and which is peer picks the server's end. It is shut down and not
    // closed because cpp-httplib still owns the descriptor and closes it later; closing it here
    // could hit a descriptor number already reused.
    if (ntohs(local.sin_port) == req.local_port && ntohs(peer.sin_port) == req.remote_port) {
      ::shutdown(static_cast<int>(fd), SHUT_RDWR);
      return;
    }
  }
}

// Whether a fault or request filter of route `filter` covers a request of route `actual`.
bool covers(Route filter, Route actual) {
  // This works one way only: a Search filter takes in SearchByKeys, but a filter on SearchByKeys
  // leaves ordinary searches alone.
  return filter == Route::Any || filter == actual ||
         (filter == Route::Search && actual == Route::SearchByKeys);
}

// The keys of an `issuekey in ("A", "B")` query, or none for any other query.
std::optional<std::vector<std::string>> keys_of_in_query(std::string_view jql) {
  std::string low = lower(jql);
  // The prefix is looked up in the lower-cased copy, but the keys are read from the original at
  // the same offset, so their case survives. For example, issuekey in ("A-1", B-2) ORDER BY key
  // gives A-1 and B-2; reading stops at the closing bracket.
  std::size_t pos = std::string::npos;
  for (const char* prefix : {"issuekey in (", "issuekey in(", "key in (", "key in("}) {
    const auto found = low.find(prefix);
    if (found != std::string::npos) {
      pos = found + std::string_view(prefix).size();
      break;
    }
  }
  if (pos == std::string::npos) return std::nullopt;
  std::vector<std::string> keys;
  std::string current;
  bool quoted = false;
  char quote = 0;
  for (std::size_t i = pos; i < jql.size(); ++i) {
    const char c = jql[i];
    if (quoted) {
      // A backslash takes the next character as it is, so an escaped quote does not end the key.
      // Commas and brackets inside quotes belong to the key as well.
      if (c == '\\' && i + 1 < jql.size()) {
        current += jql[++i];
      } else if (c == quote) {
        quoted = false;
      } else {
        current += c;
      }
    } else if (c == '"' || c == '\'') {
      quoted = true;
      quote = c;
    } else if (c == ',' || c == ')') {
      if (!current.empty()) keys.push_back(current);
      current.clear();
      if (c == ')') return keys;
    } else if (c != ' ') {
      current += c;
    }
  }
  // Reached when the closing bracket is missing: keys already ended by a comma are kept, and the
  // one still being read is dropped.
  return keys;
}

json error_collection(std::string message) {
  return json{{"errorMessages", json::array({std::move(message)})}, {"errors", json::object()}};
}

// Seconds short of a full minute are dropped: 5400 gives "1h 30m", 3600 gives "1h" and 59 gives
// "0m".
std::string time_spent_text(std::uint64_t seconds) {
  const auto hours = seconds / 3600;
  const auto minutes = (seconds % 3600) / 60;
  std::string out;
  if (hours) out += std::to_string(hours) + "h";
  if (minutes) out += (out.empty() ? "" : " ") + std::to_string(minutes) + "m";
  if (out.empty()) out = "0m";
  return out;
}

}  // namespace

// The comparison is exact and handle_counted stores the names in lower case, so a name passed with
// capitals finds nothing. For a repeated header the first stored value is returned.
std::optional<std::string> RecordedRequest::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers)
    if (name == lower_name) return value;
  return std::nullopt;
}

// Decodes each name before comparing it and returns the first match. In "a=1&b&a=2", "a" gives
// "1", "b" gives an empty string and "c" gives no value at all.
std::optional<std::string> RecordedRequest::param(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const auto part = rest.substr(0, amp);
    const auto eq = part.find('=');
    if (percent_decode(part.substr(0, eq), true) == name)
      return eq == std::string_view::npos ? std::string{} : percent_decode(part.substr(eq + 1), true);
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

FakeIssue make_issue(std::string id, std::string key, std::string summary) {
  FakeIssue issue;
  issue.id = std::move(id);
  issue.key = std::move(key);
  // Fields without a value are sent as null and not left out, so a reader meets the key either
  // way. load_seed lays a seed's own fields over these.
  issue.fields = json{
      {"summary", std::move(summary)},
      {"status",
       {{"name", "In Progress"}, {"statusCategory", {{"key", "indeterminate"}, {"name", "In Progress"}}}}},
      {"priority", {{"name", "Medium"}}},
      {"assignee", nullptr},
      {"issuetype", {{"name", "Task"}}},
      {"timespent", nullptr},
      {"aggregatetimespent", nullptr},
      {"timeoriginalestimate", nullptr},
      {"timeestimate", nullptr},
      {"customfield_10014", nullptr},
  };
  return issue;
}

// The text goes out as application/json whatever it holds. The request is not applied, so the
// stored worklogs stay as they were.
Fault Fault::with_status(int status_code, std::string text) {
  Fault f;
  f.kind = FaultKind::Status;
  f.status = status_code;
  f.body = std::move(text);
  return f;
}

Fault Fault::too_many_requests(std::string retry) {
  Fault f = with_status(429, error_collection("Rate limit exceeded.").dump());
  // Sent unchanged as the Retry-After header, so any text can be tried, not only a number of
  // seconds.
  f.retry_after = std::move(retry);
  return f;
}

Fault Fault::of(FaultKind fault_kind) {
  Fault f;
  f.kind = fault_kind;
  return f;
}

Fault Fault::delayed(std::chrono::milliseconds wait) {
  Fault f;
  f.kind = FaultKind::Delay;
  f.delay = wait;
  return f;
}

Fault Fault::redirect_to(std::string target) {
  Fault f;
  f.kind = FaultKind::Redirect;
  f.location = std::move(target);
  return f;
}

// Holds the fake's state and does the work behind the public methods. The mutex is not recursive:
// serve and the helpers it calls expect it to be held already and do not lock, while hang, handle
// and control lock for themselves and must be entered without it.
struct FakeJira::Impl {
  struct QueuedFault {
    Route route;
    Fault fault;
    // How many more requests take this fault. It starts at 1 or more, and take_fault erases the
    // entry when it gets to 0.
    std::size_t remaining;
  };
  struct Avatar {
    std::string bytes;
    std::string content_type;
  };

  // Lets control call the public reset and load_seed.
  FakeJira* owner = nullptr;
  httplib::Server server;
  std::thread thread;
  int port = 0;
  bool control_routes = false;

  mutable std::mutex mutex;
  std::condition_variable released;
  std::condition_variable arrived;  // a request was recorded
  std::uint64_t release_generation = 0;
  bool stopping = false;

  FakeUser myself;
  std::vector<FakeIssue> issues;
  std::vector<FakeWorklog> worklogs;  // every issue's, in creation order
  // This counter goes up and is left alone by reset, so ids handed out before a reset are not
  // handed out again after it.
  std::uint64_t next_worklog_id = 10000;
  // Without a value, a search that is not a key list finds every issue; with an empty list in it,
  // such a search finds none.
  std::optional<std::vector<std::string>> search_keys;
  std::size_t search_page_size = 100;
  std::map<std::string, Avatar> avatars;
  std::vector<RecordedRequest> recorded;
  std::deque<QueuedFault> queued;
  std::map<Route, Fault> standing;
  double drop_share = 0.0;
  // Its state changes with each draw, so it is used only under the mutex. The draws follow the
  // order in which requests take the lock.
  std::mt19937_64 rng{1};
  std::chrono::milliseconds latency{0};
  std::size_t in_flight = 0;
  std::size_t max_in_flight = 0;

  // The recorded requests of a route; called with the mutex held.
  std::vector<RecordedRequest> recorded_on(Route route) const {
    std::vector<RecordedRequest> out;
    // The route is not stored with the request but worked out again from method, path and body, in
    // the same steps as in handle_counted. A new kind of route has to be added in both places.
    for (const auto& r : recorded) {
      auto parsed = parse_route(r.method, r.path).route;
      if (parsed == Route::Any && avatars.contains(r.path)) parsed = Route::Avatar;
      if (parsed == Route::Search) parsed = search_route(r.body);
      if (covers(route, parsed)) out.push_back(r);
    }
    return out;
  }

  // Holds the calling handler until release_hangs, stop, or 120 s.
  void hang() {
    std::unique_lock lock(mutex);
    // Waiting for the number to change, and not for a flag, frees exactly the handlers that hang
    // now. If they noted 3, a release makes it 4 and wakes them; a request that hangs afterwards
    // notes 4 and waits for the next release.
    const auto generation = release_generation;
    released.wait_for(lock, std::chrono::seconds(120),
                      [&] { return stopping || release_generation != generation; });
  }

  const FakeIssue* find_issue(std::string_view id_or_key) const {
    // Matches the id or the key, case included. The pointer goes into the issues vector, so it
    // holds only while the mutex is held and no issue is added.
    for (const auto& issue : issues)
      if (issue.id == id_or_key || issue.key == id_or_key) return &issue;
    return nullptr;
  }

  std::string self_url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port) + std::string(kApi) + std::string(path);
  }

  json user_json(const FakeUser& user) const {
    json j{{"self", self_url("user?accountId=" + user.account_id)},
           {"accountId", user.account_id},
           {"accountType", "atlassian"},
           {"displayName", user.display_name},
           {"active", true},
           {"timeZone", "UTC"}};
    // A user without an address gets no emailAddress key at all, and not a null one.
    if (user.email_address) j["emailAddress"] = *user.email_address;
    json urls = json::object();
    for (const auto& [size, url] : user.avatar_urls) urls[size] = url;
    j["avatarUrls"] = urls;
    return j;
  }

  json worklog_json(const FakeWorklog& w) const {
    json author{{"self", self_url("user?accountId=" + w.author_account_id)},
                {"accountId", w.author_account_id},
                {"displayName", w.author_display_name},
                {"active", true}};
    json j{{"self", self_url("issue/" + w.issue_id + "/worklog/" + w.id)},
           {"author", author},
           {"updateAuthor", author},
           {"created", w.created.empty() ? w.started : w.created},
           {"updated", w.started},
           {"started", w.started},
           {"timeSpent", time_spent_text(w.time_spent_seconds)},
           {"timeSpentSeconds", w.time_spent_seconds},
           {"id", w.id},
           {"issueId", w.issue_id}};
    if (w.comment) j["comment"] = *w.comment;
    return j;
  }

  json issue_json(const FakeIssue& issue) const {
    return json{{"expand", "renderedFields,names,schema"},
                {"id", issue.id},
                {"self", self_url("issue/" + issue.id)},
                {"key", issue.key},
                {"fields", issue.fields}};
  }

  std::optional<Fault> take_fault(Route route) {
    // Queued faults come first, in the order they were added, so they win over a standing fault.
    // Then comes the standing fault of the exact route, for a key search that of Search, and last
    // that of Any. With two queued faults for Any and a standing one on Myself, the first two
    // requests of whatever route use up the queue before Myself sees its own.
    for (auto it = queued.begin(); it != queued.end(); ++it) {
      if (covers(it->route, route)) {
        // Copied before the erase, which destroys the entry and ends the iterator; the return
        // right after keeps the loop from using it again.
        Fault fault = it->fault;
        if (--it->remaining == 0) queued.erase(it);
        return fault;
      }
    }
    if (auto it = standing.find(route); it != standing.end()) return it->second;
    if (route == Route::SearchByKeys)
      if (auto it = standing.find(Route::Search); it != standing.end()) return it->second;
    if (auto it = standing.find(Route::Any); it != standing.end()) return it->second;
    // The random drop is tried only when no ordered fault applies. With a share of 0 no number is
    // drawn, so the sequence for a seed starts with the first request that can be dropped.
    if (drop_share > 0.0) {
      std::bernoulli_distribution drop(drop_share);
      if (drop(rng)) return Fault::of(FaultKind::Drop);
    }
    return std::nullopt;
  }

  struct Answer {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
  };

  static Answer json_answer(int status, const json& body) {
    return Answer{status, body.dump(), "application/json", {}};
  }

  // The normal answer; changes state. Called with the mutex held.
  Answer serve(const Parsed& parsed, const httplib::Request& req, const std::string& raw_path) {
    // Avatars are answered before the Authorization check, so fetching an image needs no
    // credentials. Elsewhere the header only has to be there; its value is not looked at.
    if (parsed.route == Route::Avatar) {
      const auto& avatar = avatars.at(raw_path);
      return Answer{200, avatar.bytes, avatar.content_type, {}};
    }
    if (!req.has_header("Authorization"))
      return json_answer(401, error_collection("You are not authenticated."));
    switch (parsed.route) {
      case Route::Myself:
        return json_answer(200, user_json(myself));
      case Route::Issue: {
        const auto* issue = find_issue(parsed.issue);
        if (!issue)
          return json_answer(
              404, error_collection("Issue does not exist or you do not have permission to see it."));
        return json_answer(200, issue_json(*issue));
      }
      case Route::Search:
      case Route::SearchByKeys:
        return search(req.body);
      case Route::ListWorklogs:
        return list_worklogs(parsed, req);
      case Route::AddWorklog:
        return add_worklog(parsed, req.body);
      case Route::UpdateWorklog:
        return update_worklog(parsed, req.body);
      case Route::DeleteWorklog:
        return delete_worklog(parsed);
      default:
        return json_answer(404, error_collection("Not found"));
    }
  }

  Answer search(const std::string& text) {
    // With exceptions turned off, a body that is not JSON becomes a discarded value. That is not
    // an object, so it gets the same 400 as a missing "jql".
    json body = json::parse(text, nullptr, false);
    if (!body.is_object() || !body.contains("jql") || !body["jql"].is_string())
      return json_answer(400, error_collection("Invalid request payload."));
    std::size_t max = search_page_size;
    // The client can make a page smaller but not larger than search_page_size. A negative or
    // fractional number does not count as unsigned and is ignored.
    if (body.contains("maxResults") && body["maxResults"].is_number_unsigned())
      max = std::min<std::size_t>(body["maxResults"].get<std::size_t>(), search_page_size);
    std::size_t offset = 0;
    if (body.contains("nextPageToken")) {
      const auto& token = body["nextPageToken"];
      if (!token.is_string() || !token.get<std::string>().starts_with("page-"))
        return json_answer(400, error_collection("Invalid nextPageToken."));
      // The token is the offset of the next page behind the five characters "page-". With 250
      // matches and pages of 100, the answers carry "page-100" and then "page-200", and the third
      // one has isLast true and no token, as 200 + 100 reaches past 250.
      offset = std::strtoull(token.get<std::string>().c_str() + 5, nullptr, 10);
    }
    std::vector<const FakeIssue*> matching;
    // A key list in the query wins over the result set by the test. In both cases the issues come
    // in the order of the keys, and unknown keys are skipped without an error. Other JQL
    // conditions are not evaluated.
    if (auto in_keys = keys_of_in_query(body["jql"].get<std::string>())) {
      for (const auto& key : *in_keys)
        if (const auto* issue = find_issue(key)) matching.push_back(issue);
    } else if (search_keys) {
      for (const auto& key : *search_keys)
        if (const auto* issue = find_issue(key)) matching.push_back(issue);
    } else {
      for (const auto& issue : issues) matching.push_back(&issue);
    }
    json list = json::array();
    for (std::size_t i = offset; i < matching.size() && i < offset + max; ++i)
      list.push_back(issue_json(*matching[i]));
    json answer{{"issues", list}};
    const bool last = offset + max >= matching.size();
    answer["isLast"] = last;
    if (!last) answer["nextPageToken"] = "page-" + std::to_string(offset + max);
    return json_answer(200, answer);
  }

  // Text that matches no issue comes back unchanged, so worklogs can be kept and found for an
  // issue that was not itself seeded.
  std::string issue_id_of(std::string_view id_or_key) const {
    const auto* issue = find_issue(id_or_key);
    return issue ? issue->id : std::string(id_or_key);
  }

  // An issue also counts as known when only worklogs carry its id. Listing and adding then work
  // for it, although fetching the issue itself still gives 404.
  bool issue_known(std::string_view id_or_key) const {
    if (find_issue(id_or_key)) return true;
    return std::any_of(worklogs.begin(), worklogs.end(),
                       [&](const auto& w) { return w.issue_id == id_or_key; });
  }

  Answer list_worklogs(const Parsed& parsed, const httplib::Request& req) {
    if (!issue_known(parsed.issue))
      return json_answer(404,
                         error_collection("Issue does not exist or you do not have permission to see it."));
    const auto id = issue_id_of(parsed.issue);
    std::size_t start = 0;
    std::size_t max = kMaxWorklogPage;
    // Text that is not a number reads as 0, which means the start of the list.
    if (req.has_param("startAt")) start = std::strtoull(req.get_param_value("startAt").c_str(), nullptr, 10);
    if (req.has_param("maxResults"))
      max = std::min<std::size_t>(std::strtoull(req.get_param_value("maxResults").c_str(), nullptr, 10),
                                  kMaxWorklogPage);
    std::vector<const FakeWorklog*> mine;
    for (const auto& w : worklogs)
      if (w.issue_id == id) mine.push_back(&w);
    json list = json::array();
    for (std::size_t i = start; i < mine.size() && i < start + max; ++i)
      list.push_back(worklog_json(*mine[i]));
    // "maxResults" is the limit really used, so a request for 9000 is told 5000, and "total"
    // counts all worklogs of the issue and not just this page. A client needs both to work out
    // whether another page follows.
    return json_answer(
        200, json{{"startAt", start}, {"maxResults", max}, {"total", mine.size()}, {"worklogs", list}});
  }

  // Reads started / timeSpentSeconds / comment; false when a value has the wrong type.
  static bool apply_body(const json& body, FakeWorklog& w, bool need_started) {
    // A field missing from the body leaves the worklog's value as it was, which is what makes a
    // partial update work. The worklog may already be half changed when false comes back, so
    // callers pass a copy or one that is not stored yet.
    if (!body.is_object()) return false;
    if (body.contains("started")) {
      if (!body["started"].is_string()) return false;
      w.started = body["started"].get<std::string>();
    } else if (need_started) {
      return false;
    }
    if (body.contains("timeSpentSeconds")) {
      // nlohmann's parser gives whole numbers from zero up the unsigned type, so strings,
      // fractions and negative numbers fail here.
      if (!body["timeSpentSeconds"].is_number_unsigned()) return false;
      w.time_spent_seconds = body["timeSpentSeconds"].get<std::uint64_t>();
    }
    if (body.contains("comment")) w.comment = body["comment"];
    return true;
  }

  // Jira's refusals of values it cannot hold: a zero time spent, and a text node
  // without a character anywhere in the comment document.
  static bool has_empty_text_node(const json& node) {
    // Walks objects and arrays to any depth, so a text node inside a paragraph inside the document
    // is found too. {"type":"text","text":""} is refused, and so is a text node with no "text" or
    // one that is not a string.
    if (node.is_object()) {
      if (node.value("type", std::string{}) == "text" &&
          (!node.contains("text") || !node["text"].is_string() || node["text"].get<std::string>().empty()))
        return true;
      for (const auto& [key, child] : node.items())
        if (has_empty_text_node(child)) return true;
    } else if (node.is_array()) {
      for (const auto& child : node)
        if (has_empty_text_node(child)) return true;
    }
    return false;
  }
  // Runs before apply_body, which would accept a time of 0 and would answer a negative one with
  // the general message. A body that is not an object is left to apply_body to refuse.
  static std::optional<Answer> refuse_values(const json& body) {
    if (!body.is_object()) return std::nullopt;
    if (body.contains("timeSpentSeconds") && body["timeSpentSeconds"].is_number() &&
        body["timeSpentSeconds"].get<double>() <= 0)
      return json_answer(400,
                         json{{"errorMessages", json::array()},
                              {"errors", {{"timeLogged", "You must indicate the time spent working."}}}});
    if (body.contains("comment") && has_empty_text_node(body["comment"]))
      return json_answer(400,
                         json{{"errorMessages", json::array({"INVALID_INPUT"})}, {"errors", json::object()}});
    return std::nullopt;
  }

  Answer add_worklog(const Parsed& parsed, const std::string& text) {
    if (!issue_known(parsed.issue))
      return json_answer(404,
                         error_collection("Issue does not exist or you do not have permission to see it."));
    FakeWorklog w;
    w.issue_id = issue_id_of(parsed.issue);
    w.author_account_id = myself.account_id;
    w.author_display_name = myself.display_name;
    const json body = json::parse(text, nullptr, false);
    if (auto refused = refuse_values(body)) return *refused;
    if (!apply_body(body, w, true)) return json_answer(400, error_collection("Worklog must not be null."));
    // The id is taken only after the body has been accepted, so a refused request does not use up
    // a number.
    w.id = std::to_string(next_worklog_id++);
    w.created = jira_time_now();
    worklogs.push_back(w);
    return json_answer(201, worklog_json(w));
  }

  // Both the issue and the worklog id have to match, so a worklog asked for under another issue is
  // not found. The pointer is good only until the worklogs vector next changes.
  FakeWorklog* find_worklog(const Parsed& parsed) {
    const auto id = issue_id_of(parsed.issue);
    for (auto& w : worklogs)
      if (w.issue_id == id && w.id == parsed.worklog) return &w;
    return nullptr;
  }

  Answer update_worklog(const Parsed& parsed, const std::string& text) {
    auto* w = find_worklog(parsed);
    if (!w) return json_answer(404, error_collection("Cannot find worklog with id: " + parsed.worklog));
    // The edit is made on a copy, so a body that fails halfway leaves the stored worklog
    // untouched.
    FakeWorklog changed = *w;
    const json body = json::parse(text, nullptr, false);
    if (auto refused = refuse_values(body)) return *refused;
    if (!apply_body(body, changed, false))
      return json_answer(400, error_collection("Worklog must not be null."));
    *w = changed;
    return json_answer(200, worklog_json(*w));
  }

  Answer delete_worklog(const Parsed& parsed) {
    auto* w = find_worklog(parsed);
    if (!w) return json_answer(404, error_collection("Cannot find worklog with id: " + parsed.worklog));
    // The pointer's distance from the start of the vector is the worklog's index, which gives
    // erase the iterator it needs.
    worklogs.erase(worklogs.begin() + (w - worklogs.data()));
    return Answer{204, "", "", {}};
  }

  static void write_answer(httplib::Response& res, const Answer& answer) {
    res.status = answer.status;
    for (const auto& [name, value] : answer.headers) res.set_header(name, value);
    // A 204 answer has no content, so neither a body nor a Content-Type is set; the extra headers
    // above are.
    if (answer.status == 204) return;
    if (answer.content_type.empty()) {
      res.body = answer.body;  // no Content-Type header at all
      return;
    }
    res.set_content(answer.body, answer.content_type.c_str());
  }

  static Route search_route(const std::string& body) {
    // A body that cannot be parsed counts as a plain Search, and the search itself then answers it
    // with 400.
    const json j = json::parse(body, nullptr, false);
    if (j.is_object() && j.contains("jql") && j["jql"].is_string() &&
        keys_of_in_query(j["jql"].get<std::string>()))
      return Route::SearchByKeys;
    return Route::Search;
  }

  // Counts one request as being handled for as long as it lives.
  struct InFlight {
    Impl& impl;
    // Only the way down is done here; the count goes up in handle_counted, under the lock that
    // records the request.
    explicit InFlight(Impl& owner) : impl(owner) {}
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    // Takes the mutex, so the object must not be destroyed by a thread that already holds it.
    ~InFlight() {
      std::lock_guard lock(impl.mutex);
      --impl.in_flight;
    }
  };

  void handle(const httplib::Request& req, httplib::Response& res) {
    // Kept in this frame so that the count goes down after handle_counted has returned and let go
    // of its locks, whichever of its returns was taken.
    std::optional<InFlight> counted;
    handle_counted(req, res, counted);
  }

  void handle_counted(const httplib::Request& req, httplib::Response& res, std::optional<InFlight>& counted) {
    // The path is cut from the target as it was sent, because split_path has to see the escapes
    // undecoded to tell an encoded slash from a real one.
    const auto qpos = req.target.find('?');
    const std::string raw_path = req.target.substr(0, qpos);
    const std::string query = qpos == std::string::npos ? std::string{} : req.target.substr(qpos + 1);

    Parsed parsed = parse_route(req.method, raw_path);
    std::optional<Fault> fault;
    std::chrono::milliseconds wait{0};
    {
      // Recording, counting and choosing the fault share one lock, so requests use up queued
      // faults in the order in which they are recorded.
      std::lock_guard lock(mutex);
      RecordedRequest record{req.method, raw_path, query, {}, req.body};
      for (const auto& [name, value] : req.headers) record.headers.emplace_back(lower(name), value);
      recorded.push_back(std::move(record));
      // Only a GET that parse_route did not recognise is looked up as an avatar, so an avatar set
      // on an API path that has its own route is not served.
      if (parsed.route == Route::Any && req.method == "GET" && avatars.contains(raw_path))
        parsed.route = Route::Avatar;
      if (parsed.route == Route::Search) parsed.route = search_route(req.body);
      max_in_flight = std::max(max_in_flight, ++in_flight);
      fault = take_fault(parsed.route);
      wait = latency;
    }
    // Announced before the latency and the fault, so a test can learn that a request has come in
    // while its handler is still sleeping or hanging.
    arrived.notify_all();
    counted.emplace(*this);
    if (wait.count() > 0) std::this_thread::sleep_for(wait);

    if (fault) {
      // The kinds that return in this switch leave issues and worklogs unchanged, because serve
      // has not run yet. Delay and Gate break out and go on to the normal answer.
      switch (fault->kind) {
        case FaultKind::Delay:
          std::this_thread::sleep_for(fault->delay);
          break;
        case FaultKind::Hang:
          hang();
          abort_connection(req);
          return;
        // Waits like Hang but is then answered normally. The state is read after the wait, so what
        // a test changes while the gate is closed shows in the answer.
        case FaultKind::Gate:
          hang();
          break;
        case FaultKind::Status: {
          Answer answer{fault->status, fault->body, "application/json", {}};
          if (fault->retry_after) answer.headers.emplace_back("Retry-After", *fault->retry_after);
          write_answer(res, answer);
          return;
        }
        case FaultKind::BadJson:
          res.status = 200;
          res.set_content("{\"accountId\": \"acc-1\", oops", "application/json");
          return;
        case FaultKind::Redirect:
          res.status = 302;
          res.set_header("Location", fault->location);
          return;
        case FaultKind::RedirectLoop:
          res.status = 302;
          // Points back at the same target, query included. As a standing fault this sends a
          // client that follows redirects round until it gives up; as a single queued fault it
          // redirects once.
          res.set_header("Location", req.target);
          return;
        case FaultKind::Drop:
          abort_connection(req);
          return;
        // ApplyThenDrop, ApplyThenHang, TruncateBody and StallBody come through here, as they need
        // serve to have run first. They are played further down.
        default:
          break;
      }
    }

    if (parsed.route == Route::Any) {
      // Called without the mutex, since the control routes lock for themselves.
      if (control_routes && raw_path.starts_with("/_fake/")) {
        control(raw_path, req, res);
        return;
      }
      write_answer(res, json_answer(404, error_collection("Not found")));
      return;
    }

    Answer answer;
    {
      std::lock_guard lock(mutex);
      answer = serve(parsed, req, raw_path);
    }
    // The change is already stored at this point. With this fault on AddWorklog the new worklog is
    // in the list although the client got no answer, so a client that simply sends it again
    // creates a second one.
    if (fault && fault->kind == FaultKind::ApplyThenDrop) {
      abort_connection(req);
      return;
    }
    if (fault && fault->kind == FaultKind::ApplyThenHang) {
      hang();
      abort_connection(req);
      return;
    }
    if (fault && (fault->kind == FaultKind::TruncateBody || fault->kind == FaultKind::StallBody)) {
      res.status = answer.status;
      const bool stall = fault->kind == FaultKind::StallBody;
      // The body is shared with the provider because cpp-httplib calls that after this function
      // has returned, when the local answer is gone. An empty body is replaced by "{}" so that
      // there is something to cut in half.
      auto body = std::make_shared<std::string>(answer.body.empty() ? std::string("{}") : answer.body);
      res.set_content_provider(body->size(), answer.content_type.c_str(),
                               [this, body, stall](std::size_t, std::size_t, httplib::DataSink& sink) {
                                 // The whole length is announced but half of it is written: 5
                                 // bytes of a 10-byte body. Returning false then breaks the
                                 // transfer off, for StallBody only after the hang has ended.
                                 sink.write(body->data(), body->size() / 2);
                                 if (stall) hang();
                                 return false;
                               });
      return;
    }
    write_answer(res, answer);
  }

  void control(const std::string& path, const httplib::Request& req, httplib::Response& res);
};

FakeJira::FakeJira() : impl_(std::make_unique<Impl>()) { impl_->owner = this; }

FakeJira::~FakeJira() { stop(); }

// Port 0 takes any free port, which port() then reports. The call returns only when the server is
// running, because cpp-httplib's stop has no effect before that and an early FakeJira::stop would
// be left waiting at its join.
void FakeJira::start(std::uint16_t port) {
  // A dropped connection must not kill the test process with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  auto& server = impl_->server;
  // cpp-httplib takes over and deletes the pool. A hanging handler keeps one of the 32 threads
  // until it is released, so with 32 of them no further request is handled.
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  // A connection kept open without a request also holds a pool thread, so it is given up after a
  // second.
  server.set_keep_alive_timeout(1);
  // Headers and body go out in separate writes: without this, Nagle and delayed
  // ACKs add some 40 ms to every answer.
  server.set_tcp_nodelay(true);
  server.set_read_timeout(5);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); };
  // The pattern matches all paths, so requests the fake does not support are recorded too and get
  // its own 404 instead of the library's.
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Delete(".*", handler);
  server.Patch(".*", handler);
  if (port == 0) {
    impl_->port = server.bind_to_any_port("127.0.0.1");
  } else {
    // bind_to_port only tells whether it worked; -1 brings a failure to the same check as the
    // free-port case.
    impl_->port = server.bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (impl_->port <= 0) throw std::runtime_error("fake Jira: cannot bind 127.0.0.1");
  // The socket listens from bind on, so a client may connect before the thread runs.
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FakeJira::stop() {
  // Makes a second call do nothing, so a test may stop the fake itself and the destructor can
  // still call this.
  if (!impl_ || !impl_->thread.joinable()) return;
  {
    // The hanging handlers have to be freed first: the server thread finishes only after its pool
    // has, so the join below would otherwise wait for their time limit. The flag stays set, and a
    // handler that comes to hang later goes straight on.
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->released.notify_all();
  impl_->server.stop();
  impl_->thread.join();
}

std::uint16_t FakeJira::port() const { return static_cast<std::uint16_t>(impl_->port); }

std::string FakeJira::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void FakeJira::set_myself(FakeUser user) {
  std::lock_guard lock(impl_->mutex);
  impl_->myself = std::move(user);
}

void FakeJira::seed_issue(FakeIssue issue) {
  std::lock_guard lock(impl_->mutex);
  // An issue with the same id or the same key is replaced in its place, so seeding twice updates
  // it and keeps the order that searches return.
  for (auto& existing : impl_->issues) {
    if (existing.id == issue.id || existing.key == issue.key) {
      existing = std::move(issue);
      return;
    }
  }
  impl_->issues.push_back(std::move(issue));
}

std::string FakeJira::seed_worklog(FakeWorklog worklog) {
  std::lock_guard lock(impl_->mutex);
  // A key is turned into the issue's id here and not again later, so the issue has to be seeded
  // before a worklog that names it by key.
  worklog.issue_id = impl_->issue_id_of(worklog.issue_id);
  if (worklog.id.empty()) worklog.id = std::to_string(impl_->next_worklog_id++);
  // A seeded numeric id is taken: worklogs added later get ids after it, never the same one.
  std::uint64_t numeric = 0;
  // The number counts only when it takes up the whole id. An id of "10005" moves the counter from
  // 10000 to 10006, "12" leaves it at 10000, and "wl-1" does not touch it.
  const auto* end = worklog.id.data() + worklog.id.size();
  if (auto [at, ec] = std::from_chars(worklog.id.data(), end, numeric); ec == std::errc{} && at == end)
    impl_->next_worklog_id = std::max(impl_->next_worklog_id, numeric + 1);
  auto id = worklog.id;
  impl_->worklogs.push_back(std::move(worklog));
  return id;
}

std::vector<FakeWorklog> FakeJira::worklogs(std::string_view issue_id_or_key) const {
  std::lock_guard lock(impl_->mutex);
  const auto id = impl_->issue_id_of(issue_id_or_key);
  std::vector<FakeWorklog> out;
  for (const auto& w : impl_->worklogs)
    if (w.issue_id == id) out.push_back(w);
  return out;
}

std::vector<FakeWorklog> FakeJira::all_worklogs() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->worklogs;
}

std::vector<FakeIssue> FakeJira::issues() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->issues;
}

void FakeJira::set_search_result(std::optional<std::vector<std::string>> issue_keys) {
  std::lock_guard lock(impl_->mutex);
  impl_->search_keys = std::move(issue_keys);
}

void FakeJira::set_search_page_size(std::size_t size) {
  std::lock_guard lock(impl_->mutex);
  // A page size of 0 would return no issues along with a token for the same offset, and a client
  // would page without end.
  impl_->search_page_size = std::max<std::size_t>(size, 1);
}

void FakeJira::set_avatar(std::string path, std::string bytes, std::string content_type) {
  std::lock_guard lock(impl_->mutex);
  // The path is compared with the request's path as sent, so it has to be given with its escapes
  // and without a query.
  impl_->avatars[std::move(path)] = Impl::Avatar{std::move(bytes), std::move(content_type)};
}

// Clears the data, the recorded requests and the faults, so one running server can serve several
// tests. It does not free handlers that already hang, and the worklog id counter and the in-flight
// counts carry on.
void FakeJira::reset() {
  std::lock_guard lock(impl_->mutex);
  impl_->myself = FakeUser{};
  impl_->issues.clear();
  impl_->worklogs.clear();
  impl_->search_keys.reset();
  impl_->search_page_size = 100;
  impl_->avatars.clear();
  impl_->recorded.clear();
  impl_->queued.clear();
  impl_->standing.clear();
  impl_->drop_share = 0.0;
  impl_->latency = std::chrono::milliseconds{0};
}

std::vector<RecordedRequest> FakeJira::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

std::vector<RecordedRequest> FakeJira::requests(Route route) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded_on(route);
}

bool FakeJira::wait_for_requests(Route route, std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  // The condition is checked with the mutex held, as recorded_on needs, and once before waiting,
  // so requests that came earlier count. A clear_requests in the meantime starts the count again
  // from zero.
  return impl_->arrived.wait_for(lock, timeout, [&] { return impl_->recorded_on(route).size() >= count; });
}

std::size_t FakeJira::request_count(Route route) const { return requests(route).size(); }

void FakeJira::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  impl_->recorded.clear();
}

void FakeJira::fail_next(Fault fault, std::size_t count, Route route) {
  // A queued fault with a count of 0 would wrap round to a huge number when take_fault counts it
  // down, and so would stay in force.
  if (count == 0) return;
  std::lock_guard lock(impl_->mutex);
  impl_->queued.push_back(Impl::QueuedFault{route, std::move(fault), count});
}

void FakeJira::set_route_fault(Route route, std::optional<Fault> fault) {
  std::lock_guard lock(impl_->mutex);
  if (fault) {
    // A route holds one standing fault, so setting another replaces it. It lasts until it is set
    // again without a value or until clear_faults or reset.
    impl_->standing[route] = std::move(*fault);
  } else {
    impl_->standing.erase(route);
  }
}

void FakeJira::set_drop_share(double share, std::uint64_t seed) {
  std::lock_guard lock(impl_->mutex);
  // The distribution in take_fault accepts only probabilities from 0 to 1. Seeding again on each
  // call makes the same series of drops repeat for the same order of requests.
  impl_->drop_share = std::clamp(share, 0.0, 1.0);
  impl_->rng.seed(seed);
}

void FakeJira::set_latency(std::chrono::milliseconds per_request) {
  std::lock_guard lock(impl_->mutex);
  impl_->latency = per_request;
}

std::size_t FakeJira::max_in_flight() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->max_in_flight;
}

void FakeJira::reset_max_in_flight() {
  std::lock_guard lock(impl_->mutex);
  // Starts from the requests being handled now and not from 0, as those still count towards the
  // next peak.
  impl_->max_in_flight = impl_->in_flight;
}

void FakeJira::clear_faults() {
  std::lock_guard lock(impl_->mutex);
  // Reaches only requests still to come: one that is being handled took its own copy of the fault,
  // and if it hangs it needs release_hangs.
  impl_->queued.clear();
  impl_->standing.clear();
  impl_->drop_share = 0.0;
}

void FakeJira::release_hangs() {
  {
    std::lock_guard lock(impl_->mutex);
    // Changed under the mutex so that a handler about to wait cannot miss it between its check and
    // its sleep.
    ++impl_->release_generation;
  }
  impl_->released.notify_all();
}

Route FakeJira::route_of(std::string_view method, std::string_view path) {
  // Goes by method and path alone, so a search by keys comes out as Search here.
  return parse_route(method, path).route;
}

// Adds to what is there and does not clear it first. The setters it calls each take the mutex, so
// it must be called without it, and a request can come in between two entries. A missing required
// value throws, and the entries before it stay. Issues go before worklogs so that a worklog can
// name its issue by key.
void FakeJira::load_seed(const nlohmann::json& seed) {
  if (seed.contains("myself")) {
    const auto& m = seed.at("myself");
    FakeUser user;
    user.account_id = m.at("accountId").get<std::string>();
    user.display_name = m.at("displayName").get<std::string>();
    if (m.contains("emailAddress") && !m["emailAddress"].is_null()) {
      user.email_address = m["emailAddress"].get<std::string>();
    } else {
      // Leaving the address out, or giving null, means a user without one, whatever FakeUser
      // starts with.
      user.email_address.reset();
    }
    if (m.contains("avatarUrls"))
      user.avatar_urls = m["avatarUrls"].get<std::map<std::string, std::string>>();
    set_myself(std::move(user));
  }
  if (seed.contains("issues")) {
    for (const auto& i : seed.at("issues")) {
      // The summary is taken from "fields" if it is there, else from the entry itself, else it is
      // empty. This lets a short seed give just id, key and summary.
      FakeIssue issue = make_issue(i.at("id").get<std::string>(), i.at("key").get<std::string>(),
                                   i.contains("fields") && i["fields"].contains("summary")
                                       ? i["fields"]["summary"].get<std::string>()
                                       : i.value("summary", std::string{}));
      // Replaces the default fields one by one at the top level: a seed with only "priority" keeps
      // the default status, while a seeded "status" replaces the whole default object.
      if (i.contains("fields")) issue.fields.update(i["fields"]);
      seed_issue(std::move(issue));
    }
  }
  if (seed.contains("worklogs")) {
    for (const auto& w : seed.at("worklogs")) {
      FakeWorklog worklog;
      worklog.id = w.value("id", std::string{});
      worklog.issue_id = w.at("issueId").get<std::string>();
      if (w.contains("author")) {
        worklog.author_account_id = w["author"].at("accountId").get<std::string>();
        worklog.author_display_name = w["author"].value("displayName", std::string{});
      }
      worklog.started = w.at("started").get<std::string>();
      worklog.created = w.value("created", std::string{});
      worklog.time_spent_seconds = w.at("timeSpentSeconds").get<std::uint64_t>();
      // A null comment is treated as no comment, so the worklog is sent without that key.
      if (w.contains("comment") && !w["comment"].is_null()) worklog.comment = w["comment"];
      seed_worklog(std::move(worklog));
    }
  }
}

// The flag is set and read without the mutex, so this belongs before start.
void FakeJira::enable_control_routes() { impl_->control_routes = true; }

void FakeJira::Impl::control(const std::string& path, const httplib::Request& req, httplib::Response& res) {
  // Neither this nor bad takes the mutex, so both can be called while a branch below holds it.
  auto ok = [&] { write_answer(res, json_answer(200, json{{"ok", true}})); };
  auto bad = [&](std::string why) { write_answer(res, json_answer(400, json{{"error", std::move(why)}})); };
  // An empty body counts as an empty object, so reset and release can be posted without one.
  const json body = req.body.empty() ? json::object() : json::parse(req.body, nullptr, false);
  if (body.is_discarded()) return bad("body is not JSON");
  try {
    if (path == "/_fake/reset" && req.method == "POST") {
      // reset and load_seed lock the mutex themselves, so these two branches must not hold it, or
      // the handler would wait for itself.
      owner->reset();
      return ok();
    }
    if (path == "/_fake/seed" && req.method == "POST") {
      owner->load_seed(body);
      return ok();
    }
    if (path == "/_fake/release" && req.method == "POST") {
      {
        std::lock_guard lock(mutex);
        ++release_generation;
      }
      released.notify_all();
      return ok();
    }
    if (path == "/_fake/latency" && req.method == "POST") {
      std::lock_guard lock(mutex);
      latency = std::chrono::milliseconds{body.at("ms").get<std::int64_t>()};
      return ok();
    }
    if (path == "/_fake/fault" && req.method == "POST") {
      const auto route = route_from_name(body.value("route", std::string("any")));
      if (!route) return bad("unknown route");
      const auto kind_name = body.value("kind", std::string("status"));
      std::lock_guard lock(mutex);
      // Removes the standing fault of exactly this route; queued faults and those set on other
      // routes stay. Without a "route" that is the one set on Any.
      if (kind_name == "none") {
        standing.erase(*route);
        return ok();
      }
      const auto kind = fault_from_name(kind_name);
      if (!kind) return bad("unknown kind");
      Fault fault;
      fault.kind = *kind;
      fault.status = body.value("status", 500);
      fault.body = body.value("body", std::string{});
      if (body.contains("retryAfter")) fault.retry_after = body["retryAfter"].get<std::string>();
      fault.delay = std::chrono::milliseconds{body.value("delayMs", 0)};
      fault.location = body.value("location", std::string{});
      // With a count the fault is queued for that many requests, and without one it stands until
      // it is removed. A count of 0 changes nothing and still answers ok.
      if (body.contains("count")) {
        const auto count = body["count"].get<std::size_t>();
        if (count > 0) queued.push_back(QueuedFault{*route, fault, count});
      } else {
        standing[*route] = fault;
      }
      return ok();
    }
    if (path == "/_fake/requests" && req.method == "GET") {
      std::lock_guard lock(mutex);
      json list = json::array();
      for (const auto& r : recorded) {
        json headers = json::object();
        // The headers become a JSON object, so for a repeated header only the last value shows.
        for (const auto& [n, v] : r.headers) headers[n] = v;
        list.push_back(json{{"method", r.method},
                            {"path", r.path},
                            {"query", r.query},
                            {"headers", headers},
                            {"body", r.body}});
      }
      return write_answer(res, json_answer(200, list));
    }
    if (path == "/_fake/worklogs" && req.method == "GET") {
      std::lock_guard lock(mutex);
      const auto id = issue_id_of(req.get_param_value("issue"));
      json list = json::array();
      for (const auto& w : worklogs)
        if (w.issue_id == id) list.push_back(worklog_json(w));
      return write_answer(res, json_answer(200, list));
    }
  } catch (const std::exception& e) {
    // A missing key or a value of the wrong type ends up here as a 400 with the library's message.
    // By then a lock taken in the branch has been let go as the exception left its block.
    return bad(e.what());
  }
  write_answer(res, json_answer(404, json{{"error", "unknown control route"}}));
}

}  // namespace quillo::fakes
