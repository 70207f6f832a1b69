#pragma once

#include <expected>
#include <string>

#include "jira/jira.h"
#include "platform/app.h"

namespace quillo::commands {

// A fresh client from the configuration file for one operation. The time-outs
// are those of a registered jira::ClientOptions state, else the defaults.
std::expected<jira::JiraClient, std::string> jira_client_for(const platform::App& app);

// Whether Jira answered with a status outside 200-299.
bool is_api_error(const jira::JiraError& error);

// The connectivity rule after a failed Jira call: unreachable means offline, an
// answer with an error status means online, any other failure changes nothing.
void record_jira_failure(const platform::App& app, const jira::JiraError& error);

}  // namespace quillo::commands
