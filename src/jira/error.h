#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillo::jira {

// Where an HTTP exchange with Jira went wrong. The description texts are fixed;
// the underlying cause (which name did not resolve, which key was missing) is
// never part of them.
enum class HttpCategory {
  build,     // the request could not be built: no absolute URL, a refused scheme or host, a bad header
  send,      // no status line and headers came back: no connection, lost connection, time-out
  redirect,  // a redirect could not be followed (loop, too many, to another scheme)
  body,      // reading the answer body failed, a time-out while reading it included
  decode,    // the body is not the JSON record the operation expects
};

std::string_view to_string(HttpCategory category);

// The HTTP client's failure: the facts callers query and the text it shows.
struct HttpFailure {
  HttpCategory category = HttpCategory::send;
  bool timeout = false;  // connect limit, overall limit, or a time-out of the network stack
  bool connect = false;  // name resolution, TCP connection or TLS set-up failed
  // Shown as " for url (...)" after the category text for Build (refused scheme
  // only), Send and Redirect. Never holds user-info or credentials.
  std::optional<std::string> url;
};

// "builder error", "error sending request for url (...)", ...
std::string describe(const HttpFailure& failure);

enum class JiraErrorKind { http, config, api };

// The failure of any Jira operation, in one of three forms selected by `kind`.
struct JiraError {
  JiraErrorKind kind = JiraErrorKind::http;
  HttpFailure http;                        // kind Http
  std::string config_text;                 // kind Config: why the configuration failed
  std::uint16_t status_code = 0;           // kind Api
  std::string body_text;                   // kind Api: the answer body, lossily read as UTF-8
  std::optional<std::string> retry_after;  // kind Api: the answer's Retry-After header, as sent

  static JiraError make_http(HttpFailure failure);
  static JiraError make_config(std::string text);
  static JiraError make_api(std::uint16_t status, std::string body,
                            std::optional<std::string> retry_after = std::nullopt);
};

// "HTTP error: {}", "Config error: {}" or "API error ({}): {}".
std::string to_string(const JiraError& error);

// The offline rule: an Http failure that is a time-out, a connection failure,
// or of category Send or Body. Api and Config are never offline.
bool is_offline_error(const JiraError& error);

// The sync engine's name for the same rule.
bool is_transport_failure(const JiraError& error);

// The delay that a Retry-After value asks for, in milliseconds from `now_ms`:
// delta-seconds or an HTTP date. None when absent or unreadable; a date in the
// past gives 0.
std::optional<std::int64_t> retry_after_delay_ms(std::string_view value, std::int64_t now_ms);
std::optional<std::int64_t> retry_after_delay_ms(const JiraError& error, std::int64_t now_ms);

}  // namespace quillo::jira
