#include "jira/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>

#include "platform/text.h"
#include "platform/utf8.h"

namespace quillo::jira::detail {

namespace {

constexpr int kMaxRedirects = 10;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  HttpResponse response;
  std::size_t max_body = 0;
  bool over_cap = false;
  bool headers_done = false;  // a final (non-1xx) status line and its blank line arrived
  long pending_status = 0;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new response begins (after a 100 Continue, for instance): forget the last one's headers.
    t->response.headers.clear();
    const auto space = line.find(' ');
    t->pending_status = space == std::string_view::npos
                            ? 0
                            : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
    return n;
  }
  if (line.empty()) {
    if (t->pending_status >= 200) t->headers_done = true;
    return n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  auto value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  t->response.headers.emplace_back(platform::ascii_lower(line.substr(0, colon)), std::string(value));
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t->response.body.size() + n > t->max_body) {
    t->over_cap = true;
    return 0;  // aborts the transfer: CURLE_WRITE_ERROR
  }
  t->response.body.append(data, n);
  return n;
}

bool header_value_ok(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

HttpFailure failure(HttpCategory category, std::optional<std::string> url = std::nullopt,
                    bool timeout = false, bool connect = false) {
  return HttpFailure{category, timeout, connect, std::move(url)};
}

// Refuses every URL the client must not talk to: not absolute, a scheme other
// than https (http only to a loopback host), no host, or user-info.
std::optional<HttpFailure> check_url(std::string_view url) {
  const auto origin = parse_origin(url);
  if (!origin) {
    const auto sep = url.find("://");
    if (sep != std::string_view::npos && sep > 0) {
      const auto scheme = platform::ascii_lower(url.substr(0, sep));
      if (scheme != "http" && scheme != "https") return failure(HttpCategory::build, std::string(url));
    }
    return failure(HttpCategory::build);
  }
  if (origin->has_userinfo) return failure(HttpCategory::build);
  if (origin->scheme == "http" && !is_loopback_host(origin->host))
    return failure(HttpCategory::build, std::string(url));
  return std::nullopt;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// One hop: sends the request exactly as given, follows nothing.
std::expected<Transfer, HttpFailure> send_once(const std::string& method, const std::string& url,
                                               const std::vector<std::string>& header_lines,
                                               const std::optional<std::string>& body, std::size_t max_body,
                                               std::chrono::milliseconds connect_timeout,
                                               std::chrono::milliseconds remaining,
                                               std::string& redirect_url) {
  // A new handle for every request, and so a new connection: no reuse, on purpose.
  // When a kept-alive connection turns out to be dead, libcurl silently sends the
  // request again on a fresh one. For a write, "the worklog was created but the
  // answer was lost" would then become a silent duplicate worklog instead of an
  // error the caller sees. Keep the handle per request (or set CURLOPT_FRESH_CONNECT
  // and CURLOPT_FORBID_REUSE) if this ever moves to a shared handle or a pool.
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(failure(HttpCategory::build));
  CURL* h = curl.get();
  Transfer t;
  t.max_body = max_body;

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const auto& line : header_lines) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (!next) return std::unexpected(failure(HttpCategory::build));
    static_cast<void>(headers.release());
    headers.reset(next);
  }
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // A proxy from the environment cannot reach this machine's own loopback.
  if (const auto origin = parse_origin(url); origin && is_loopback_host(origin->host))
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  // Only the two HTTP schemes, for the request and for any redirect (none is
  // followed by curl itself; see perform).
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::max<std::int64_t>(connect_timeout.count(), 1)));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(remaining.count(), 1)));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  if (method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
  } else if (method == "POST") {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
  }

  const CURLcode code = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  t.response.status = status;
  char* location = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) redirect_url = location;

  if (code == CURLE_OK) return t;
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return std::unexpected(failure(HttpCategory::build));
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return std::unexpected(failure(HttpCategory::send, url, false, true));
    default:
      break;
  }
  const bool timeout = code == CURLE_OPERATION_TIMEDOUT;
  if (t.headers_done) {
    // The status and headers arrived; the body did not (cut, stalled, too large).
    t.response.body_failure = failure(HttpCategory::body, std::nullopt, timeout, false);
    return t;
  }
  curl_off_t connected_at = 0;
  curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connected_at);
  const bool connect = timeout && connected_at == 0;
  return std::unexpected(failure(HttpCategory::send, url, timeout, connect));
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers)
    if (name == lower_name) return value;
  return std::nullopt;
}

std::optional<Origin> parse_origin(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  Origin origin;
  origin.scheme = platform::ascii_lower(url.substr(0, sep));
  if (origin.scheme != "http" && origin.scheme != "https") return std::nullopt;
  auto rest = url.substr(sep + 3);
  const auto end = rest.find_first_of("/?#");
  auto authority = rest.substr(0, end);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    origin.has_userinfo = true;
    authority = authority.substr(at + 1);
  }
  std::string_view host;
  std::string_view port;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else {
    const auto colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  origin.host = platform::ascii_lower(host);
  if (port.empty()) {
    origin.port = origin.scheme == "https" ? 443 : 80;
  } else {
    long value = 0;
    for (const char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
      if (value > 65535) return std::nullopt;
    }
    origin.port = value;
  }
  return origin;
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 written as a dotted quad.
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (const char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3;
}

bool redirect_allowed(std::string_view from_url, std::string_view to_url) {
  const auto from = parse_origin(from_url);
  const auto to = parse_origin(to_url);
  if (!to || to->has_userinfo) return false;
  if (from && from->scheme == "https" && to->scheme == "http") return false;
  return to->scheme == "https" || is_loopback_host(to->host);
}

std::expected<HttpResponse, JiraError> perform(const JiraClient& client, const HttpRequest& request) {
  global_init();
  if (auto refused = check_url(request.url)) return std::unexpected(JiraError::make_http(*refused));
  for (const auto& [name, value] : request.headers)
    if (!header_value_ok(name) || !header_value_ok(value))
      return std::unexpected(JiraError::make_http(failure(HttpCategory::build)));
  if (request.send_auth && !header_value_ok(client.auth_header.reveal()))
    return std::unexpected(JiraError::make_http(failure(HttpCategory::build)));

  const auto first_origin = parse_origin(request.url);
  const auto deadline = std::chrono::steady_clock::now() + client.options.total_timeout;
  std::string method = request.method;
  std::string url = request.url;
  std::optional<std::string> body = request.body;
  bool send_auth = request.send_auth;

  for (int hop = 0;; ++hop) {
    std::vector<std::string> lines;
    // Never ask for "100 Continue": one round trip, and no interim answer to skip.
    lines.emplace_back("Expect:");
    // No Accept unless the request asks for one (curl would add "*/*").
    const bool has_accept = std::any_of(request.headers.begin(), request.headers.end(), [](const auto& h) {
      return platform::ascii_lower(h.first) == "accept";
    });
    if (!has_accept) lines.emplace_back("Accept:");
    for (const auto& [name, value] : request.headers) {
      if (!body && platform::ascii_lower(name) == "content-type") continue;
      lines.push_back(name + ": " + value);
    }
    if (send_auth) lines.push_back("Authorization: " + client.auth_header.reveal());

    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (remaining.count() <= 0)
      return std::unexpected(JiraError::make_http(failure(HttpCategory::send, url, true, false)));
    std::string next;
    auto sent = send_once(method, url, lines, body, request.max_body, client.options.connect_timeout,
                          remaining, next);
    if (!sent) return std::unexpected(JiraError::make_http(sent.error()));
    HttpResponse response = std::move(sent->response);
    if (!is_redirect(response.status) || !response.header("location")) return response;

    // Redirects are followed here, not by curl, so that each hop is checked:
    // only http(s), never from https down to http, plain http only to loopback,
    // and credentials only to the origin the request was meant for.
    if (hop + 1 > kMaxRedirects || next.empty())
      return std::unexpected(
          JiraError::make_http(failure(HttpCategory::redirect, next.empty() ? url : next)));
    if (!redirect_allowed(url, next))
      return std::unexpected(JiraError::make_http(failure(HttpCategory::redirect, next)));
    const auto to = parse_origin(next);
    if (!first_origin || !(*to == *first_origin)) send_auth = false;
    if (response.status == 303 || ((response.status == 301 || response.status == 302) && method == "POST")) {
      method = "GET";
      body.reset();
    }
    url = next;
  }
}

std::expected<HttpResponse, JiraError> jira_check_status(HttpResponse response) {
  if (response.status >= 200 && response.status <= 299) return response;
  // Repaired rather than refused: the user still sees what Jira answered when
  // the error body is not clean text.
  std::string text = response.body_failure ? std::string{} : platform::repair_utf8(response.body);
  auto retry_after = response.header("retry-after");
  const auto status = static_cast<std::uint16_t>(std::clamp<long>(response.status, 0, 65535));
  return std::unexpected(JiraError::make_api(status, std::move(text), std::move(retry_after)));
}

}  // namespace quillo::jira::detail
