#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillo::jira {

// Typed records of Jira's answers. Reading is strict: undeclared keys are
// skipped, optional keys may be absent or null, and a missing required key or a
// value of the wrong JSON type fails the whole answer.

struct JiraUser {
  std::string account_id;                          // accountId
  std::string display_name;                        // displayName
  std::optional<std::string> email_address;        // emailAddress
  std::map<std::string, std::string> avatar_urls;  // avatarUrls: size label ("48x48") -> URL
  bool operator==(const JiraUser&) const = default;
};

struct WorklogAuthor {
  std::string account_id;                   // accountId
  std::optional<std::string> display_name;  // displayName
  bool operator==(const WorklogAuthor&) const = default;
};

struct WorklogEntry {
  std::string id;
  std::string issue_id;  // issueId
  WorklogAuthor author;
  std::string started;                    // Jira's text, unparsed (see parse_jira_started)
  std::uint64_t time_spent_seconds = 0;   // timeSpentSeconds
  std::optional<nlohmann::json> comment;  // the rich-text document as received
  std::optional<std::string> created;     // when Jira made it, Jira's text (see parse_jira_started)
  bool operator==(const WorklogEntry&) const = default;
};

struct WorklogResponse {
  std::string id;
  std::string issue_id;
  std::string started;
  std::uint64_t time_spent_seconds = 0;
  bool operator==(const WorklogResponse&) const = default;
};

struct PageOfWorklogs {
  std::uint64_t total = 0;
  std::vector<WorklogEntry> worklogs;
  bool operator==(const PageOfWorklogs&) const = default;
};

struct JiraStatusCategory {
  std::string key;
  bool operator==(const JiraStatusCategory&) const = default;
};

struct JiraStatus {
  JiraStatusCategory status_category;  // statusCategory
  bool operator==(const JiraStatus&) const = default;
};

struct JiraPriority {
  std::string name;
  bool operator==(const JiraPriority&) const = default;
};

struct JiraIssueType {
  std::string name;
  bool operator==(const JiraIssueType&) const = default;
};

struct JiraAssignee {
  std::optional<std::string> account_id;     // accountId
  std::optional<std::string> email_address;  // emailAddress
  bool operator==(const JiraAssignee&) const = default;
};

struct JiraParentFields {
  std::string summary;
  std::optional<JiraIssueType> issuetype;
  bool operator==(const JiraParentFields&) const = default;
};

struct JiraParent {
  std::string key;
  JiraParentFields fields;
  bool operator==(const JiraParent&) const = default;
};

// The epic link: the epic's key, or the null form (none).
struct EpicLinkField {
  std::optional<std::string> epic_key;
  bool operator==(const EpicLinkField&) const = default;
};

struct JqlIssueFields {
  std::string summary;
  std::optional<JiraStatus> status;
  std::optional<JiraPriority> priority;
  std::optional<JiraAssignee> assignee;
  std::optional<JiraParent> parent;
  std::optional<JiraIssueType> issuetype;
  std::optional<std::int64_t> timespent;
  std::optional<std::int64_t> aggregatetimespent;
  std::optional<std::int64_t> timeoriginalestimate;
  std::optional<std::int64_t> timeestimate;
  std::optional<EpicLinkField> customfield_10014;

  // The epic key, treating the null form like none.
  std::optional<std::string> epic_key() const;
  bool operator==(const JqlIssueFields&) const = default;
};

struct JqlIssue {
  std::string id;
  std::string key;
  JqlIssueFields fields;
  bool operator==(const JqlIssue&) const = default;
};

struct JqlSearchResponse {
  std::optional<std::string> next_page_token;  // nextPageToken
  std::vector<JqlIssue> issues;
  bool operator==(const JqlSearchResponse&) const = default;
};

// The readers take a complete answer body; the error text says what was wrong
// (for tests and debugging only, never shown to the user).
std::expected<JiraUser, std::string> read_jira_user(std::string_view body);
std::expected<PageOfWorklogs, std::string> read_page_of_worklogs(std::string_view body);
std::expected<WorklogResponse, std::string> read_worklog_response(std::string_view body);
std::expected<JqlSearchResponse, std::string> read_jql_search_response(std::string_view body);
std::expected<JqlIssue, std::string> read_jql_issue(std::string_view body);

}  // namespace quillo::jira
