/*
 * Builds the errors of Jira operations, turns them into text and answers what a caller needs to
 * decide next: whether the failure counts as offline and how long to wait before a retry. Each
 * make function sets the kind and the fields that belong to it and leaves the rest at their
 * defaults, so a reader must look at the kind before using a field.
 */
#include "jira/error.h"

#include <date/date.h>
#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <sstream>

#include "platform/diagnostics.h"

namespace quillo::jira {

std::string_view to_string(HttpCategory category) {
  switch (category) {
    case HttpCategory::build:
      return "builder error";
    case HttpCategory::send:
      return "error sending request";
    case HttpCategory::redirect:
      return "error following redirect";
    case HttpCategory::body:
      return "request or response body error";
    case HttpCategory::decode:
      return "error decoding response body";
  }
  // Reached only by a value outside the enumerators. With no default case above, the compiler can
  // warn when a new category is not handled.
  return "error sending request";
}

std::string describe(const HttpFailure& failure) {
  std::string text(to_string(failure.category));
  const bool with_url = failure.category == HttpCategory::build || failure.category == HttpCategory::send ||
                        failure.category == HttpCategory::redirect;
  // A URL set on a body or decode failure is not shown.
  if (with_url && failure.url) text += fmt::format(" for url ({})", *failure.url);
  return text;
}

JiraError JiraError::make_http(HttpFailure failure) {
  JiraError error;
  error.kind = JiraErrorKind::http;
  error.http = std::move(failure);
  return error;
}

JiraError JiraError::make_config(std::string text) {
  JiraError error;
  error.kind = JiraErrorKind::config;
  error.config_text = std::move(text);
  return error;
}

// The Retry-After text is stored unread, because its date form can be turned into a delay only
// against the current time.
JiraError JiraError::make_api(std::uint16_t status, std::string body,
                              std::optional<std::string> retry_after) {
  JiraError error;
  error.kind = JiraErrorKind::api;
  error.status_code = status;
  error.body_text = std::move(body);
  error.retry_after = std::move(retry_after);
  return error;
}

std::string to_string(const JiraError& error) {
  switch (error.kind) {
    case JiraErrorKind::http:
      return fmt::format("HTTP error: {}", describe(error.http));
    case JiraErrorKind::config:
      return fmt::format("Config error: {}", error.config_text);
    case JiraErrorKind::api:
      // Jira may echo what it was sent, the Authorization header included: the
      // body is scrubbed before it becomes a text that can be shown or logged,
      // and cut to the size it is shown and stored at before that scan.
      return fmt::format("API error ({}): {}", error.status_code,
                         platform::scrub_secrets(platform::cut_error_text(error.body_text)));
  }
  return {};
}

// The flags count whatever the category is. An API error is not offline even with status 503,
// since an answer did arrive. A default-constructed JiraError counts as offline, as its kind is
// http and its category send.
bool is_offline_error(const JiraError& error) {
  if (error.kind != JiraErrorKind::http) return false;
  return error.http.timeout || error.http.connect || error.http.category == HttpCategory::send ||
         error.http.category == HttpCategory::body;
}

bool is_transport_failure(const JiraError& error) { return is_offline_error(error); }

std::optional<std::int64_t> retry_after_delay_ms(std::string_view value, std::int64_t now_ms) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  // A value of blanks alone ends here; front() below needs at least one character.
  if (value.empty()) return std::nullopt;
  // A leading digit selects the seconds form. "-5" goes to the date parser instead and is refused
  // there.
  if (std::isdigit(static_cast<unsigned char>(value.front()))) {
    std::int64_t seconds = 0;
    const auto* end = value.data() + value.size();
    auto [ptr, ec] = std::from_chars(value.data(), end, seconds);
    // The whole value must be digits that fit 64 bits, so "120s" and "1.5" give none.
    if (ec != std::errc{} || ptr != end) return std::nullopt;
    // The limit of 2^40 seconds keeps the product below near 1.1e15, far inside the 64-bit range;
    // "120" gives 120000.
    if (seconds > std::int64_t{1} << 40) return std::nullopt;
    return seconds * 1000;
  }
  // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT".
  std::istringstream in{std::string(value)};
  date::sys_seconds when;
#pragma GCC diagnostic push
  // GCC 12 takes a seconds field the parser fills only once read for one it may not have.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  in >> date::parse("%a, %d %b %Y %H:%M:%S GMT", when);
#pragma GCC diagnostic pop
  if (in.fail()) return std::nullopt;
  const std::int64_t at =
      std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  // `now_ms` must be Unix time in milliseconds, as `at` is. A date 30 seconds ahead gives 30000.
  return at > now_ms ? at - now_ms : 0;
}

std::optional<std::int64_t> retry_after_delay_ms(const JiraError& error, std::int64_t now_ms) {
  if (error.kind != JiraErrorKind::api || !error.retry_after) return std::nullopt;
  return retry_after_delay_ms(*error.retry_after, now_ms);
}

}  // namespace quillo::jira
