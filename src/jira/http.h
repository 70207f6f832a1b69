#pragma once

// The one place that speaks to libcurl. Internal to the Jira connection.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jira/client.h"
#include "jira/error.h"

namespace quillo::jira::detail {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // Authorization is added separately
  std::optional<std::string> body;
  bool send_auth = true;             // the client's Authorization header, for this site's origin only
  std::size_t max_body = 64U << 20;  // larger answers fail as a body error
};

struct HttpResponse {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, in arrival order
  std::string body;
  // A failure met after the status and headers arrived (cut body, stall while
  // reading): the status check still sees the status; a record read fails as Body.
  std::optional<HttpFailure> body_failure;

  std::optional<std::string> header(std::string_view lower_name) const;
};

// Sends one request with the client's time-outs and its safe URL rules.
std::expected<HttpResponse, JiraError> perform(const JiraClient& client, const HttpRequest& request);

// Status 200-299 passes; any other gives the Api form with the body read lossily.
std::expected<HttpResponse, JiraError> jira_check_status(HttpResponse response);

// The parts of an absolute http(s) URL that decide its origin.
struct Origin {
  std::string scheme;  // lower case
  std::string host;    // lower case
  long port = 0;       // explicit or the scheme's default
  bool has_userinfo = false;
  bool operator==(const Origin& other) const {
    return scheme == other.scheme && host == other.host && port == other.port;
  }
};
std::optional<Origin> parse_origin(std::string_view url);
bool is_loopback_host(std::string_view host);

// Whether a redirect from `from` to `to` may be followed: only http(s), never
// from https down to http, plain http only to a loopback host, no user-info.
bool redirect_allowed(std::string_view from, std::string_view to);

}  // namespace quillo::jira::detail
