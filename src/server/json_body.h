#pragma once

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/http_server.h"

// Readers of the JSON request bodies of the local HTTP API. A body that does
// not fit answers 415, 400 or 422 with a plain-text reason that names the
// failing member by its path in the body (such as `tickets[0].issueKey`).
namespace quillo::server {

inline constexpr std::size_t kMaxJsonDepth = 64;

// A parsed body with the places where an object named a key twice.
struct ParsedJson {
  nlohmann::json value;
  std::set<std::pair<std::string, std::string>> duplicates;  // {object path, key}
};

// Parses JSON without recursion limits of its own: deeper than kMaxJsonDepth
// is refused. The error is the reader's message.
std::expected<ParsedJson, std::string> parse_json_text(std::string_view text);

// Whether a Content-Type names JSON: application/json or application/*+json,
// parameters allowed, case ignored.
bool is_json_content_type(std::string_view content_type);

struct VisibleTicketInput {
  std::string issue_key;
  std::string issue_summary;
};
struct VisibleTicketsPayload {
  std::vector<VisibleTicketInput> tickets;
  std::optional<VisibleTicketInput> active_issue;
};
struct ActiveTicketPayload {
  std::string issue_key;
  std::string issue_summary;
};
struct StartTimerPayload {
  std::string issue_key;
};

// Each reads the request's Content-Type and body; the error is the whole refusal.
std::expected<VisibleTicketsPayload, HttpResponse> read_visible_tickets(const HttpRequest& request);
std::expected<ActiveTicketPayload, HttpResponse> read_active_ticket(const HttpRequest& request);
std::expected<StartTimerPayload, HttpResponse> read_start_timer(const HttpRequest& request);

// A 200 answer with the value as its JSON body.
HttpResponse json_reply(const nlohmann::json& value);

// application/x-www-form-urlencoded: '+' reads as a blank, percent escapes are
// decoded, pairs with other keys are ignored, an empty value counts as present.
// A listed key given twice makes the input unreadable (no value).
using FormFields = std::vector<std::optional<std::string>>;
std::optional<FormFields> read_form(std::string_view text, const std::vector<std::string_view>& keys);
// The key of every pair, in order (values never).
std::vector<std::string> form_keys(std::string_view text);
// Whether every key and value of a form decodes to valid UTF-8 ("%FF" does
// not): such a text cannot travel on in an answer or an event, so it is
// refused where it comes in.
bool form_is_utf8(std::string_view text);

}  // namespace quillo::server
