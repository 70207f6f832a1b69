#include "jira/records.h"
namespace quillo::jira {
std::optional<std::string> JqlIssueFields::epic_key() const {
  return customfield_10014 ? customfield_10014->epic_key : std::nullopt;
}
std::expected<JiraUser, std::string> read_jira_user(std::string_view) { return std::unexpected("todo"); }
std::expected<PageOfWorklogs, std::string> read_page_of_worklogs(std::string_view) { return std::unexpected("todo"); }
std::expected<WorklogResponse, std::string> read_worklog_response(std::string_view) { return std::unexpected("todo"); }
std::expected<JqlSearchResponse, std::string> read_jql_search_response(std::string_view) { return std::unexpected("todo"); }
std::expected<JqlIssue, std::string> read_jql_issue(std::string_view) { return std::unexpected("todo"); }
}
