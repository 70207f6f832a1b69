/*
 * Calls the JSON body readers and the form decoder directly with hand-built input, without a
 * running server, and pins what they accept and the exact words they refuse with. A table row
 * becomes a request in body_request, goes through one reader, and the reader's error ends in
 * expect_refusal. The statuses follow the stages of reading: 415 for the content type, 400 for
 * text that does not parse as JSON, 422 for JSON of the wrong shape.
 */
#include "server/json_body.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillo::testing {
namespace {

using server::HttpRequest;

HttpRequest body_request(std::string body, std::string type = "application/json") {
  HttpRequest r;
  r.method = "POST";
  // An empty type leaves the header out altogether, so a missing Content-Type can be tested apart
  // from a wrong one.
  if (!type.empty()) r.headers.emplace_back("Content-Type", type);
  r.body = std::move(body);
  return r;
}

// Shared start of the 422 texts. A path such as `tickets[0].issueKey: ` follows when the fault
// lies inside the record; a fault of the record itself has no path.
const std::string kShape = "Failed to deserialize the JSON body into the target type: ";

struct Refusal {
  const char* name;
  std::string type;
  std::string body;
  int status;
  std::string text;  // exact, or a prefix when it ends in "..."
};

// `got` is empty when the reader accepted the body. The ASSERT then leaves only this helper, so
// the caller's loop still checks the remaining rows.
void expect_refusal(const Refusal& c, const std::optional<server::HttpResponse>& got) {
  ASSERT_TRUE(got) << c.name;
  EXPECT_EQ(got->status, c.status) << c.name;
  if (c.text.ends_with("...")) {
    EXPECT_TRUE(got->body.starts_with(c.text.substr(0, c.text.size() - 3))) << c.name << ": " << got->body;
  } else {
    EXPECT_EQ(got->body, c.text) << c.name;
  }
}

// The content type is judged before the body: `{}` sent as a form gives 415, while the same `{}`
// sent as JSON gives 422. Paths differ by fault: a missing field is reported at its container
// (`tickets[1]: missing field`), a repeated one at the field itself (`tickets[0].issueKey:
// duplicate field`). The 100000 open brackets must end in an ordinary 400 at the 64-level limit.
TEST(JsonBodyReaders, visible_tickets_refusals) {
  const std::vector<Refusal> cases = {
      {"no content type", "", R"({"tickets":[]})", 415,
       "Expected request with `Content-Type: application/json`"},
      {"form content type", "application/x-www-form-urlencoded", "{}", 415,
       "Expected request with `Content-Type: application/json`"},
      {"not json", "application/json", "{", 400, "Failed to parse the request body as JSON: ..."},
      {"too deep", "application/json", std::string(100000, '['), 400,
       "Failed to parse the request body as JSON: nesting deeper than 64 levels"},
      {"missing tickets", "application/json", "{}", 422, kShape + "missing field `tickets`"},
      {"tickets twice", "application/json", R"({"tickets":[],"tickets":[]})", 422,
       kShape + "tickets: duplicate field `tickets`"},
      {"tickets not a list", "application/json", R"({"tickets":5})", 422,
       kShape + "tickets: invalid type: integer `5`, expected a sequence"},
      {"ticket key not a string", "application/json", R"({"tickets":[{"issueKey":1,"issueSummary":""}]})",
       422, kShape + "tickets[0].issueKey: invalid type: integer `1`, expected a string"},
      {"ticket without summary", "application/json",
       R"({"tickets":[{"issueKey":"A-1","issueSummary":"x"},{"issueKey":"B-2"}]})", 422,
       kShape + "tickets[1]: missing field `issueSummary`"},
      {"ticket key twice", "application/json",
       R"({"tickets":[{"issueKey":"A","issueKey":"B","issueSummary":""}]})", 422,
       kShape + "tickets[0].issueKey: duplicate field `issueKey`"},
      {"record is a string", "application/json", R"("x")", 422,
       kShape + "invalid type: string \"x\", expected struct VisibleTicketsPayload"},
      {"active issue without summary", "application/json", R"({"tickets":[],"activeIssue":{"issueKey":"A"}})",
       422, kShape + "activeIssue: missing field `issueSummary`"},
      {"array form too short", "application/json", "[]", 422,
       kShape + "invalid length 0, expected struct VisibleTicketsPayload with 1 element"},
  };
  for (const auto& c : cases) {
    auto got = server::read_visible_tickets(body_request(c.body, c.type));
    expect_refusal(c, got ? std::nullopt : std::optional(got.error()));
  }
}

TEST(JsonBodyReaders, records_as_objects_or_arrays) {
  auto object = server::read_visible_tickets(body_request(
      R"({"tickets":[{"issueKey":"A-1","issueSummary":"One"}],"activeIssue":{"issueKey":"A-1","issueSummary":""},"x":1})"));
  ASSERT_TRUE(object);
  ASSERT_EQ(object->tickets.size(), 1u);
  EXPECT_EQ(object->tickets[0].issue_key, "A-1");
  EXPECT_EQ(object->active_issue->issue_key, "A-1");

  // In array form the fields go by position: the outer array is the record, its first element the
  // ticket list, and each ticket is key then summary. The active issue may be left off the end.
  auto array = server::read_visible_tickets(body_request(R"([[["A-1","One"],["B-2",""]]])"));
  ASSERT_TRUE(array);
  ASSERT_EQ(array->tickets.size(), 2u);
  EXPECT_EQ(array->tickets[1].issue_key, "B-2");
  EXPECT_FALSE(array->active_issue);

  // A media type with a `+json` suffix and a charset parameter counts as JSON too.
  auto start =
      server::read_start_timer(body_request(R"(["K-9"])", "application/vnd.api+json; charset=utf-8"));
  ASSERT_TRUE(start);
  EXPECT_EQ(start->issue_key, "K-9");
}

// This record has one field, so `["A","B"]` is refused for its second element, whereas the unknown
// object member `other` draws no complaint of its own.
TEST(JsonBodyReaders, start_timer_and_active_ticket_refusals) {
  const std::vector<Refusal> cases = {
      {"number key", "application/json", R"({"issueKey":5})", 422,
       kShape + "issueKey: invalid type: integer `5`, expected a string"},
      {"missing key", "application/json", R"({"other":"x"})", 422, kShape + "missing field `issueKey`"},
      {"record is null", "application/json", "null", 422,
       kShape + "invalid type: null, expected struct StartTimerPayload"},
      {"too many elements", "application/json", R"(["A","B"])", 422,
       kShape + "invalid length 2, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    auto got = server::read_start_timer(body_request(c.body, c.type));
    expect_refusal(c, got ? std::nullopt : std::optional(got.error()));
  }
  // The same object would be complete for read_start_timer, which needs the key alone; an active
  // ticket also needs its summary.
  auto active = server::read_active_ticket(body_request(R"({"issueKey":"A"})"));
  ASSERT_FALSE(active);
  EXPECT_EQ(active.error().body, kShape + "missing field `issueSummary`");
}

TEST(FormReader, decodes_and_refuses_repeated_keys) {
  // Values come back in the order of the requested keys, not of the input. `b=` is present and
  // empty, while the absent `z` has no value at all; a caller must keep the two apart.
  auto form = server::read_form("a=x+y%21&b=&junk&c=1", {"a", "b", "z"});
  ASSERT_TRUE(form);
  EXPECT_EQ((*form)[0], "x y!");
  EXPECT_EQ((*form)[1], "");
  EXPECT_FALSE((*form)[2]);
  EXPECT_FALSE(server::read_form("a=1&a=2", {"a"}));
  EXPECT_TRUE(server::read_form("q=1&q=2", {"a"}));  // unlisted keys may repeat
  EXPECT_EQ(server::form_keys("a=1&b&c=3"), (std::vector<std::string>{"a", "b", "c"}));
}

// The check applies to the bytes after percent-decoding: `%C3%A9` gives the two bytes of é and
// passes, while `%C3` alone lacks its second byte.
TEST(FormReader, checks_that_every_key_and_value_decodes_to_text) {
  EXPECT_TRUE(server::form_is_utf8("a=plain+%C3%A9&%E2%9C%93=%F0%9F%98%80"));
  EXPECT_FALSE(server::form_is_utf8("a=%C3"));         // cut short
  EXPECT_FALSE(server::form_is_utf8("%FF=1"));         // no lead byte, in a key
  EXPECT_FALSE(server::form_is_utf8("a=%ED%A0%80"));   // a surrogate
  EXPECT_FALSE(server::form_is_utf8("a=1&b=%C0%AF"));  // overlong, in a later pair
}

}  // namespace
}  // namespace quillo::testing
