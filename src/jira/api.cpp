#include "jira/api.h"
namespace quillo::jira {
namespace { JiraError todo() { return JiraError::make_http(HttpFailure{HttpCategory::Build, false, false, std::nullopt}); } }
std::expected<JiraUser, JiraError> jira_get_myself(const JiraClient&) { return std::unexpected(todo()); }
std::expected<JqlIssue, JiraError> jira_get_issue(const JiraClient&, std::string_view) { return std::unexpected(todo()); }
std::expected<std::vector<WorklogEntry>, JiraError> jira_get_issue_worklogs(const JiraClient&, std::string_view) { return std::unexpected(todo()); }
std::expected<WorklogResponse, JiraError> jira_add_worklog(const JiraClient&, std::string_view, std::int64_t, std::uint64_t, const std::optional<std::string>&) { return std::unexpected(todo()); }
std::expected<WorklogResponse, JiraError> jira_update_worklog(const JiraClient&, std::string_view, std::string_view, std::optional<std::int64_t>, std::uint64_t, const std::optional<std::string>&) { return std::unexpected(todo()); }
std::expected<void, JiraError> jira_delete_worklog(const JiraClient&, std::string_view, std::string_view) { return std::unexpected(todo()); }
std::expected<std::vector<JqlIssue>, JiraError> jira_search_jql(const JiraClient&, std::string_view, std::uint32_t) { return std::unexpected(todo()); }
std::expected<JqlSearchResponse, JiraError> jira_search_jql_page(const JiraClient&, std::string_view, const std::optional<std::string>&) { return std::unexpected(todo()); }
std::optional<std::string> jira_fetch_avatar(const JiraClient&, std::string_view) { return std::nullopt; }
std::uint64_t round_to_minutes(std::uint64_t d) { const auto r = d / 60 * 60; return (r != 0 || d == 0) ? r : 60; }
std::vector<WorklogEntry> dedup_worklogs_by_id(std::vector<WorklogEntry> e) { return e; }
std::string jql_search_body(std::string_view, std::uint32_t, const std::optional<std::string>&) { return {}; }
std::string worklog_body(std::optional<std::int64_t>, std::uint64_t, const std::optional<std::string>&) { return {}; }
std::string encode_path_segment(std::string_view s) { return std::string(s); }
}
