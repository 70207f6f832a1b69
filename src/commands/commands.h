#pragma once

// The timer and worklog commands and their answer records.
#include "commands/issue_worklogs.h"
#include "commands/jira_access.h"
#include "commands/kept_drafts.h"
#include "commands/range_issues.h"
#include "commands/range_memo.h"
#include "commands/result.h"
#include "commands/result_records.h"
#include "commands/timer_commands.h"
#include "commands/tray_refresh.h"
#include "commands/worklog_commands.h"
#include "commands/worklog_range.h"
#include "commands/worklog_records.h"
#include "commands/worklog_search.h"
