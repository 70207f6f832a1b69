#pragma once

// The Jira connection: configuration file, client and errors, records, REST calls.
#include "jira/api.h"
#include "jira/client.h"
#include "jira/config.h"
#include "jira/error.h"
#include "jira/format.h"
#include "jira/records.h"
