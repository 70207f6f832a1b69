/*
 * Builds Jira clients with the application's client options and turns the outcome of a failed call
 * into the shared connectivity mark, where an error status from Jira still proves that it can be
 * reached.
 */
#include "commands/jira_access.h"

#include "sync/client_options.h"
#include "sync/sync.h"

namespace quillo::commands {

std::expected<jira::JiraClient, std::string> jira_client_for(const platform::App& app) {
  return jira::jira_client_from_config(sync::client_options(app));
}

bool is_api_error(const jira::JiraError& error) { return error.kind == jira::JiraErrorKind::api; }

void record_jira_failure(const platform::App& app, const jira::JiraError& error) {
  if (jira::is_offline_error(error))
    sync::set_connectivity(app, false);
  else if (is_api_error(error))
    sync::set_connectivity(app, true);
}

}  // namespace quillo::commands
