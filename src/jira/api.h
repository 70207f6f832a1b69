#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jira/client.h"
#include "jira/error.h"
#include "jira/records.h"

namespace quillo::jira {

// Every call the system makes to the Jira Cloud REST API v3. Each blocks the
// calling thread until its answer (run them on the runtime, never on the event
// loop), retries nothing and logs nothing.

inline constexpr std::array<std::string_view, 11> JQL_ISSUE_FIELDS = {"summary",
                                                                      "status",
                                                                      "priority",
                                                                      "assignee",
                                                                      "parent",
                                                                      "issuetype",
                                                                      "timespent",
                                                                      "aggregatetimespent",
                                                                      "timeoriginalestimate",
                                                                      "timeestimate",
                                                                      "customfield_10014"};

std::expected<JiraUser, JiraError> jira_get_myself(const JiraClient& client);
std::expected<JqlIssue, JiraError> jira_get_issue(const JiraClient& client, std::string_view issue_key);
// Every page (startAt 0, then the count so far, maxResults 5000), first entry per id kept.
std::expected<std::vector<WorklogEntry>, JiraError> jira_get_issue_worklogs(const JiraClient& client,
                                                                            std::string_view issue_id_or_key);
std::expected<WorklogResponse, JiraError> jira_add_worklog(const JiraClient& client,
                                                           std::string_view issue_id, std::int64_t start_ms,
                                                           std::uint64_t duration_seconds,
                                                           const std::optional<std::string>& comment);
std::expected<WorklogResponse, JiraError> jira_update_worklog(const JiraClient& client,
                                                              std::string_view issue_id,
                                                              std::string_view worklog_id,
                                                              std::optional<std::int64_t> start_ms,
                                                              std::uint64_t duration_seconds,
                                                              const std::optional<std::string>& comment);
std::expected<void, JiraError> jira_delete_worklog(const JiraClient& client, std::string_view issue_id,
                                                   std::string_view worklog_id);
// One answer's issues; its page token is ignored.
std::expected<std::vector<JqlIssue>, JiraError> jira_search_jql(const JiraClient& client,
                                                                std::string_view jql,
                                                                std::uint32_t max_results);
// One page of 100; pass back next_page_token for the next.
std::expected<JqlSearchResponse, JiraError> jira_search_jql_page(
    const JiraClient& client, std::string_view jql, const std::optional<std::string>& page_token);
// "data:{type};base64,{bytes}", or none on any failure. Authorization only goes
// to the configured site's own origin; at most 2 MiB; only image media types.
std::optional<std::string> jira_fetch_avatar(const JiraClient& client, std::string_view url);

// Building blocks, exposed for the tests of the wire format.
std::uint64_t round_to_minutes(std::uint64_t duration_seconds);
std::vector<WorklogEntry> dedup_worklogs_by_id(std::vector<WorklogEntry> entries);
std::string jql_search_body(std::string_view jql, std::uint32_t max_results,
                            const std::optional<std::string>& page_token);
std::string worklog_body(std::optional<std::int64_t> start_ms, std::uint64_t duration_seconds,
                         const std::optional<std::string>& comment);
// One path segment: every byte but A-Z a-z 0-9 - . _ ~ percent-encoded, and
// "." / ".." encoded too so they cannot step out of the path.
std::string encode_path_segment(std::string_view segment);

}  // namespace quillo::jira
