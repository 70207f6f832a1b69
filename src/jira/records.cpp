/*
 * Turns the text of one Jira answer into a typed record, or into a text naming the first fault.
 * The public readers each pick a record type and hand the body to read_body, which parses it and
 * lets a Reader walk the JSON tree. The C++ type of the target field selects the read overload,
 * and with it the JSON type that is accepted. Records nest because required, optional and
 * defaulted call read again for the member's own type. A false result runs back up through the &&
 * chains, so later fields are not read and a half-filled record is not handed out.
 */
#include "jira/records.h"

#include <limits>

#include "platform/json_parse.h"

namespace quillo::jira {

// The outer optional must be tested before it is dereferenced; a field that was absent and one
// that holds no key both end as nullopt.
std::optional<std::string> JqlIssueFields::epic_key() const {
  return customfield_10014 ? customfield_10014->epic_key : std::nullopt;
}

namespace {

using nlohmann::json;

// One typed reader for every record: a value is read into a field by its C++
// type, and the first fault ends the whole answer. `error` names the fault for
// tests and debugging; nobody else sees it.
struct Reader {
  // Empty until the first fault, which is how fail tells whether one has been recorded.
  std::string error;

  // Returns false in every case so that callers can write `return fail(...)` or `check ||
  // fail(...)`. A text already recorded is kept, so the innermost fault, which is met first, is
  // the one reported.
  bool fail(std::string_view what, std::string_view key) {
    if (error.empty()) error = std::string(what) + " `" + std::string(key) + "`";
    return false;
  }

  bool read(const json& v, std::string& out, std::string_view key) {
    if (!v.is_string()) return fail("expected a string at", key);
    out = v.get<std::string>();
    return true;
  }

  bool read(const json& v, std::uint64_t& out, std::string_view key) {
    // Only integers written without a fraction or exponent, and never negative.
    if (!v.is_number_unsigned()) return fail("expected an unsigned integer at", key);
    out = v.get<std::uint64_t>();
    return true;
  }

  // The library counts unsigned values as integers too, so the two forms are told apart here. -60
  // takes the first branch; 3600 is held as unsigned and takes the second after a range check;
  // 9223372036854775808 is one above the maximum and fails, where a plain cast would make it
  // negative.
  bool read(const json& v, std::int64_t& out, std::string_view key) {
    if (v.is_number_integer() && !v.is_number_unsigned()) {
      out = v.get<std::int64_t>();
      return true;
    }
    if (v.is_number_unsigned() &&
        v.get<std::uint64_t>() <= std::uint64_t{std::numeric_limits<std::int64_t>::max()}) {
      out = static_cast<std::int64_t>(v.get<std::uint64_t>());
      return true;
    }
    return fail("expected a signed 64-bit integer at", key);
  }

  // Accepts whatever JSON type arrives and copies the whole subtree, so the record does not depend
  // on the parsed tree, which ends with read_body.
  bool read(const json& v, json& out, std::string_view) {
    out = v;
    return true;
  }

  bool read(const json& v, std::map<std::string, std::string>& out, std::string_view key) {
    if (!v.is_object()) return fail("expected an object at", key);
    out.clear();
    for (const auto& [k, value] : v.items()) {
      // The fault names the inner key, not the key of the map, since that is the entry with the
      // wrong type.
      if (!value.is_string()) return fail("expected a string at", k);
      out[k] = value.get<std::string>();
    }
    return true;
  }

  // Reads the elements in order through the overload for T. One bad element fails the array, and
  // so the answer: a single malformed issue refuses the whole page. The elements share the array's
  // key, so the error text does not tell which index failed.
  template <class T>
  bool read(const json& v, std::vector<T>& out, std::string_view key) {
    if (!v.is_array()) return fail("expected an array at", key);
    out.clear();
    out.reserve(v.size());
    for (const auto& element : v) {
      T item{};
      if (!read(element, item, key)) return false;
      out.push_back(std::move(item));
    }
    return true;
  }

  // Present and not null.
  template <class T>
  bool required(const json& object, std::string_view key, T& out) {
    const auto it = object.find(key);
    // Null is refused here, before read, so it counts as missing whatever the field's type would
    // accept.
    if (it == object.end() || it->is_null()) return fail("missing field", key);
    return read(*it, out, key);
  }

  // Absent or null gives none.
  template <class T>
  bool optional(const json& object, std::string_view key, std::optional<T>& out) {
    // Cleared first and filled last, through a temporary, so a value of the wrong type leaves the
    // field empty instead of partly read.
    out.reset();
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    T value{};
    if (!read(*it, value, key)) return false;
    out = std::move(value);
    return true;
  }

  // Absent gives the default; null is refused.
  template <class T>
  bool defaulted(const json& object, std::string_view key, T& out) {
    const auto it = object.find(key);
    // The default is whatever `out` already holds, so the caller must pass an initialised record;
    // a page without `total` keeps the 0 from its member initialiser.
    if (it == object.end()) return true;
    return read(*it, out, key);
  }

  // Must come first in each record's chain. A key lookup on a non-object finds nothing, so without
  // this check a string given for a record with only optional fields, such as JiraAssignee, would
  // pass as an empty record.
  bool object(const json& v, std::string_view key) {
    return v.is_object() || fail("expected an object at", key);
  }

  bool read(const json& v, JiraUser& out, std::string_view key) {
    return object(v, key) && required(v, "accountId", out.account_id) &&
           required(v, "displayName", out.display_name) && optional(v, "emailAddress", out.email_address) &&
           defaulted(v, "avatarUrls", out.avatar_urls);
  }

  bool read(const json& v, WorklogAuthor& out, std::string_view key) {
    return object(v, key) && required(v, "accountId", out.account_id) &&
           optional(v, "displayName", out.display_name);
  }

  // A time spent lands in the store's signed seconds and in signed comparisons:
  // 2^63 or more would turn negative there, so it is refused here.
  bool time_spent(const json& object, std::uint64_t& out) {
    // Reads as unsigned first, which already refuses negative numbers and fractions; the upper
    // bound is then checked on a value known to be valid. The largest accepted value is
    // 9223372036854775807.
    if (!required(object, "timeSpentSeconds", out)) return false;
    return out <= std::uint64_t{std::numeric_limits<std::int64_t>::max()} ||
           fail("expected a signed 64-bit integer at", "timeSpentSeconds");
  }

  bool read(const json& v, WorklogEntry& out, std::string_view key) {
    return object(v, key) && required(v, "id", out.id) && required(v, "issueId", out.issue_id) &&
           required(v, "author", out.author) && required(v, "started", out.started) &&
           time_spent(v, out.time_spent_seconds) && optional(v, "comment", out.comment) &&
           optional(v, "created", out.created);
  }

  bool read(const json& v, WorklogResponse& out, std::string_view key) {
    return object(v, key) && required(v, "id", out.id) && required(v, "issueId", out.issue_id) &&
           required(v, "started", out.started) && time_spent(v, out.time_spent_seconds);
  }

  // An absent `total` is tolerated, but `worklogs` must be present; an empty array is a valid page
  // with no entries.
  bool read(const json& v, PageOfWorklogs& out, std::string_view key) {
    return object(v, key) && defaulted(v, "total", out.total) && required(v, "worklogs", out.worklogs);
  }

  bool read(const json& v, JiraStatusCategory& out, std::string_view key) {
    return object(v, key) && required(v, "key", out.key);
  }

  bool read(const json& v, JiraStatus& out, std::string_view key) {
    return object(v, key) && required(v, "statusCategory", out.status_category);
  }

  bool read(const json& v, JiraPriority& out, std::string_view key) {
    return object(v, key) && required(v, "name", out.name);
  }

  bool read(const json& v, JiraIssueType& out, std::string_view key) {
    return object(v, key) && required(v, "name", out.name);
  }

  bool read(const json& v, JiraAssignee& out, std::string_view key) {
    return object(v, key) && optional(v, "accountId", out.account_id) &&
           optional(v, "emailAddress", out.email_address);
  }

  bool read(const json& v, JiraParentFields& out, std::string_view key) {
    return object(v, key) && required(v, "summary", out.summary) && optional(v, "issuetype", out.issuetype);
  }

  bool read(const json& v, JiraParent& out, std::string_view key) {
    return object(v, key) && required(v, "key", out.key) && required(v, "fields", out.fields);
  }

  // A string is the epic key, null the null form; any other type fails.
  bool read(const json& v, EpicLinkField& out, std::string_view key) {
    if (v.is_null()) {
      out.epic_key.reset();
      return true;
    }
    if (!v.is_string()) return fail("expected a string or null at", key);
    out.epic_key = v.get<std::string>();
    return true;
  }

  // Only the summary is needed. The time fields go through the signed overload, so unlike a
  // worklog's time spent they may be negative.
  bool read(const json& v, JqlIssueFields& out, std::string_view key) {
    return object(v, key) && required(v, "summary", out.summary) && optional(v, "status", out.status) &&
           optional(v, "priority", out.priority) && optional(v, "assignee", out.assignee) &&
           optional(v, "parent", out.parent) && optional(v, "issuetype", out.issuetype) &&
           optional(v, "timespent", out.timespent) &&
           optional(v, "aggregatetimespent", out.aggregatetimespent) &&
           optional(v, "timeoriginalestimate", out.timeoriginalestimate) &&
           optional(v, "timeestimate", out.timeestimate) &&
           optional(v, "customfield_10014", out.customfield_10014);
  }

  bool read(const json& v, JqlIssue& out, std::string_view key) {
    return object(v, key) && required(v, "id", out.id) && required(v, "key", out.key) &&
           required(v, "fields", out.fields);
  }

  // A missing or null token becomes none, so {"issues":[]} reads as an empty result without a
  // token.
  bool read(const json& v, JqlSearchResponse& out, std::string_view key) {
    return object(v, key) && optional(v, "nextPageToken", out.next_page_token) &&
           required(v, "issues", out.issues);
  }
};

// Each call has its own Reader, so an error text cannot carry over from an earlier answer.
template <class Record>
std::expected<Record, std::string> read_body(std::string_view body) {
  // Strict parse: exactly one value with only whitespace around it; invalid
  // UTF-8 inside a string fails too, and so does a body nested too deep to copy.
  auto parsed = platform::parse_json<json>(body);
  if (!parsed) return std::unexpected("the body is " + platform::to_string(parsed.error()));
  const json& value = *parsed;
  Reader reader;
  // Value-initialised because defaulted leaves absent fields as they are.
  Record record{};
  // "$" stands for the top-level value in error texts, which has no key of its own.
  if (!reader.read(value, record, "$")) return std::unexpected(reader.error);
  return record;
}

}  // namespace

std::expected<JiraUser, std::string> read_jira_user(std::string_view body) {
  return read_body<JiraUser>(body);
}

std::expected<PageOfWorklogs, std::string> read_page_of_worklogs(std::string_view body) {
  return read_body<PageOfWorklogs>(body);
}

std::expected<WorklogResponse, std::string> read_worklog_response(std::string_view body) {
  return read_body<WorklogResponse>(body);
}

std::expected<JqlSearchResponse, std::string> read_jql_search_response(std::string_view body) {
  return read_body<JqlSearchResponse>(body);
}

std::expected<JqlIssue, std::string> read_jql_issue(std::string_view body) {
  return read_body<JqlIssue>(body);
}

}  // namespace quillo::jira
