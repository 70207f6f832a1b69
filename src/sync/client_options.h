#pragma once

#include "jira/client.h"
#include "platform/app.h"

namespace quillo::sync {

// The time-outs of the Jira clients that the sync engine builds: a registered
// jira::ClientOptions state when there is one (tests register short ones),
// else the production defaults.
jira::ClientOptions client_options(const platform::App& app);

}  // namespace quillo::sync
