/*
 * Builds the Jira requests, sends each through detail::perform and turns the answer into a typed
 * record or a JiraError. The calls that return records share one path: api_url and json_request
 * shape the request, with_body adds JSON where needed, and fetch_record checks the answer and
 * reads it. Deleting a worklog and fetching an avatar call detail::perform directly, since neither
 * expects a JSON record back. No state is kept between calls; the client is passed in by const
 * reference each time.
 */
#include "jira/api.h"

#include <fmt/format.h>

#include <set>

#include "jira/format.h"
#include "jira/http.h"

namespace quillo::jira {

namespace {

using detail::HttpRequest;
using detail::HttpResponse;

// 2 * 1048576 = 2097152 bytes, counted before base64 makes the text a third longer.
constexpr std::size_t kMaxAvatarBytes = 2U << 20;
constexpr std::string_view kApi = "/rest/api/3/";

// For an answer that arrived with an accepted status but whose body does not read as the expected
// record.
JiraError decode_error() {
  return JiraError::make_http(HttpFailure{HttpCategory::decode, false, false, std::nullopt});
}

// Joins the same list that jql_search_body sends as an array, so a single issue and a search ask
// for the same fields. The names hold only letters, digits and underscores, so they go into the
// query unencoded.
std::string fields_query() {
  std::string out;
  for (const auto field : JQL_ISSUE_FIELDS) {
    if (!out.empty()) out += ',';
    out += field;
  }
  return out;
}

HttpRequest json_request(std::string method, std::string url) {
  HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers.emplace_back("Accept", "application/json");
  return request;
}

HttpRequest with_body(HttpRequest request, std::string body) {
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = std::move(body);
  return request;
}

// Sends, checks the status and reads the body as one record.
template <class Record, class ReadFn>
std::expected<Record, JiraError> fetch_record(const JiraClient& client, const HttpRequest& request,
                                              ReadFn read) {
  auto response = detail::perform(client, request);
  if (!response) return std::unexpected(response.error());
  // The status check comes before the look at body_failure, so an error status is reported as such
  // even when its body also broke off. The response is moved here; only `checked` may be used
  // afterwards.
  auto checked = detail::jira_check_status(std::move(*response));
  if (!checked) return std::unexpected(checked.error());
  if (checked->body_failure) return std::unexpected(JiraError::make_http(*checked->body_failure));
  auto record = read(checked->body);
  if (!record) return std::unexpected(decode_error());
  return std::move(*record);
}

// The base URL has no trailing slash and kApi brings one at each end, so `path` must start without
// one. The path is appended as it is because it may carry a query; callers encode its variable
// segments first.
std::string api_url(const JiraClient& client, std::string_view path) {
  return client.base_url + std::string(kApi) + std::string(path);
}

}  // namespace

std::string encode_path_segment(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // A segment made only of dots would be read as "this folder" or "the parent"
  // by URL normalisation, so its dots are encoded too.
  const bool dots_only = !segment.empty() && segment.find_first_not_of('.') == std::string_view::npos;
  std::string out;
  out.reserve(segment.size());
  for (const char ch : segment) {
    // Where char is signed, a byte above 0x7F would be negative and the shift below would index
    // outside kHex. Text is encoded byte by byte: "/" (0x2F) becomes "%2F", and a two-byte UTF-8
    // letter becomes two escapes.
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '_' || c == '~' || (c == '.' && !dots_only);
    if (unreserved) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Rounds down to whole minutes, but never turns a non-zero duration into nothing: 119 gives 60, 30
// gives 0 and is raised to 60, and 0 stays 0.
std::uint64_t round_to_minutes(std::uint64_t duration_seconds) {
  const std::uint64_t rounded = duration_seconds / 60 * 60;
  return (rounded != 0 || duration_seconds == 0) ? rounded : 60;
}

// Keeps the order of first appearance. The set holds its own copy of each id, so moving the entry
// out afterwards does not disturb it.
std::vector<WorklogEntry> dedup_worklogs_by_id(std::vector<WorklogEntry> entries) {
  std::set<std::string> seen;
  std::vector<WorklogEntry> out;
  out.reserve(entries.size());
  for (auto& entry : entries)
    if (seen.insert(entry.id).second) out.push_back(std::move(entry));
  return out;
}

std::string jql_search_body(std::string_view jql, std::uint32_t max_results,
                            const std::optional<std::string>& page_token) {
  // nlohmann's object keeps its keys sorted: fields, jql, maxResults, nextPageToken.
  nlohmann::json body;
  body["fields"] = nlohmann::json::array();
  for (const auto field : JQL_ISSUE_FIELDS) body["fields"].push_back(std::string(field));
  body["jql"] = std::string(jql);
  body["maxResults"] = max_results;
  // Without a token the key is left out altogether rather than sent as null, which asks for the
  // first page.
  if (page_token) body["nextPageToken"] = *page_token;
  // With the default handler dump throws on invalid UTF-8; `replace` writes U+FFFD instead, so odd
  // text in the query cannot raise an exception here.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string worklog_body(std::optional<std::int64_t> start_ms, std::uint64_t duration_seconds,
                         const std::optional<std::string>& comment) {
  // Keys in the order Jira's documentation lists them: started, timeSpentSeconds, comment.
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  // An absent start leaves the key out. Only jira_update_worklog can pass none; jira_add_worklog
  // always has a start.
  if (start_ms) body["started"] = format_jira_started(*start_ms);
  body["timeSpentSeconds"] = round_to_minutes(duration_seconds);
  // Going through text converts the adf_from_text result to the ordered type used here. The inner
  // dump already replaces invalid UTF-8, so the parse gets well-formed input.
  if (comment)
    body["comment"] = nlohmann::ordered_json::parse(
        adf_from_text(*comment).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::expected<JiraUser, JiraError> jira_get_myself(const JiraClient& client) {
  return fetch_record<JiraUser>(client, json_request("GET", api_url(client, "myself")), read_jira_user);
}

std::expected<JqlIssue, JiraError> jira_get_issue(const JiraClient& client, std::string_view issue_key) {
  const auto url = api_url(client, "issue/" + encode_path_segment(issue_key) + "?fields=" + fields_query());
  return fetch_record<JqlIssue>(client, json_request("GET", url), read_jql_issue);
}

std::expected<std::vector<WorklogEntry>, JiraError> jira_get_issue_worklogs(
    const JiraClient& client, std::string_view issue_id_or_key) {
  std::vector<WorklogEntry> all;
  const auto base = api_url(client, "issue/" + encode_path_segment(issue_id_or_key) + "/worklog");
  // startAt is the number of entries received so far, not a multiple of 5000, so a server that
  // returns shorter pages is still read without gaps. With a total of 7000, full pages are asked
  // for at 0 and 5000. A failed page discards those already read.
  for (;;) {
    const auto url = fmt::format("{}?startAt={}&maxResults=5000", base, all.size());
    auto page = fetch_record<PageOfWorklogs>(client, json_request("GET", url), read_page_of_worklogs);
    if (!page) return std::unexpected(page.error());
    const bool empty = page->worklogs.empty();
    for (auto& entry : page->worklogs) all.push_back(std::move(entry));
    // The empty-page test ends the loop when the server announces a larger total than it delivers;
    // without it the same offset would be requested forever.
    if (empty || all.size() >= page->total) break;
  }
  // Duplicates are dropped only after the loop, because removing them earlier would shrink
  // all.size() and move the next startAt back.
  return dedup_worklogs_by_id(std::move(all));
}

std::expected<WorklogResponse, JiraError> jira_add_worklog(const JiraClient& client,
                                                           std::string_view issue_id, std::int64_t start_ms,
                                                           std::uint64_t duration_seconds,
                                                           const std::optional<std::string>& comment) {
  const auto url = api_url(client, "issue/" + encode_path_segment(issue_id) + "/worklog");
  auto request = with_body(json_request("POST", url), worklog_body(start_ms, duration_seconds, comment));
  return fetch_record<WorklogResponse>(client, request, read_worklog_response);
}

std::expected<WorklogResponse, JiraError> jira_update_worklog(const JiraClient& client,
                                                              std::string_view issue_id,
                                                              std::string_view worklog_id,
                                                              std::optional<std::int64_t> start_ms,
                                                              std::uint64_t duration_seconds,
                                                              const std::optional<std::string>& comment) {
  const auto url = api_url(
      client, "issue/" + encode_path_segment(issue_id) + "/worklog/" + encode_path_segment(worklog_id));
  auto request = with_body(json_request("PUT", url), worklog_body(start_ms, duration_seconds, comment));
  return fetch_record<WorklogResponse>(client, request, read_worklog_response);
}

std::expected<void, JiraError> jira_delete_worklog(const JiraClient& client, std::string_view issue_id,
                                                   std::string_view worklog_id) {
  HttpRequest request;
  request.method = "DELETE";
  request.url = api_url(
      client, "issue/" + encode_path_segment(issue_id) + "/worklog/" + encode_path_segment(worklog_id));
  // Success is decided by the status alone, with no record read from the body, so fetch_record
  // does not fit here.
  auto response = detail::perform(client, request);
  if (!response) return std::unexpected(response.error());
  auto checked = detail::jira_check_status(std::move(*response));
  if (!checked) return std::unexpected(checked.error());
  return {};
}

std::expected<std::vector<JqlIssue>, JiraError> jira_search_jql(const JiraClient& client,
                                                                std::string_view jql,
                                                                std::uint32_t max_results) {
  auto request = with_body(json_request("POST", api_url(client, "search/jql")),
                           jql_search_body(jql, max_results, std::nullopt));
  auto page = fetch_record<JqlSearchResponse>(client, request, read_jql_search_response);
  if (!page) return std::unexpected(page.error());
  return std::move(page->issues);
}

std::expected<JqlSearchResponse, JiraError> jira_search_jql_page(
    const JiraClient& client, std::string_view jql, const std::optional<std::string>& page_token) {
  // Passing no token starts at the first page; the query should stay the same while a token from
  // an earlier answer is passed back.
  auto request =
      with_body(json_request("POST", api_url(client, "search/jql")), jql_search_body(jql, 100, page_token));
  return fetch_record<JqlSearchResponse>(client, request, read_jql_search_response);
}

std::optional<std::string> jira_fetch_avatar(const JiraClient& client, std::string_view url) {
  HttpRequest request;
  request.method = "GET";
  request.url = std::string(url);
  const auto site = detail::parse_origin(client.base_url);
  const auto target = detail::parse_origin(url);
  // An avatar's URL may point to another host, so credentials go along only when both origins
  // parse and are equal. If either does not parse, the request is sent without them.
  request.send_auth = site && target && *site == *target;
  request.max_body = kMaxAvatarBytes;
  auto response = detail::perform(client, request);
  if (!response || response->status < 200 || response->status > 299 || response->body_failure)
    return std::nullopt;

  std::string media_type = "image/png";
  // Parameters after ";" are cut: "image/jpeg; charset=x" becomes "image/jpeg", and a type without
  // ";" is kept whole because substr accepts npos as a length. A missing header, or one with
  // control or non-ASCII characters, leaves the image/png default.
  if (const auto type = response->header("content-type")) {
    const bool printable =
        std::all_of(type->begin(), type->end(), [](char c) { return c == '\t' || (c >= ' ' && c <= '~'); });
    if (printable) media_type = type->substr(0, type->find(';'));
  }
  // Only images become data URLs: anything else (an HTML page, a script) is refused.
  if (!media_type.starts_with("image/")) return std::nullopt;
  return fmt::format("data:{};base64,{}", media_type, base64_encode(response->body));
}

}  // namespace quillo::jira
