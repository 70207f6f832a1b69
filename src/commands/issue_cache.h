#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cache/issues.h"
#include "commands/result.h"
#include "commands/result_records.h"
#include "commands/states.h"
#include "platform/app.h"

namespace quillo::commands {

// The issues last logged on, newest first: `limit` rows (0 counts as 1, none as
// 5), key, id and summary as logged, the other fields from the cache.
CommandResult<std::vector<cache::IssueRecord>> get_recent_issues(const platform::App& app,
                                                                 std::optional<std::uint32_t> limit);
// The cache's matches of the text as typed.
CommandResult<std::vector<cache::IssueRecord>> search_issues_cache(const platform::App& app,
                                                                   std::string_view query);
// Stores each row on its own; a row that fails is skipped.
void upsert_issues_batch(const platform::App& app, const std::vector<cache::IssueCacheRow>& issues);

// Where a refresh sends its progress messages; a failed delivery is ignored.
using ProgressSink = std::function<void(const RefreshProgress&)>;
// Where a refresh reports a failed page request ("refresh_cache failed: {}").
using FailureSink = std::function<void(const std::string&)>;

// Refills the issue cache from Jira page by page (100 issues a page, 100 ms
// between requests), each page stored in one transaction so the store is held
// for one short write per page. `issue_limit` caps the issues taken. The last
// message has `done` true; the answer is the failure text, if any.
CommandResult<void> refresh_cache(const platform::App& app, const ProgressSink& progress,
                                  std::optional<std::uint32_t> issue_limit, const FailureSink& report = {});

SyncStatusRecord get_sync_status(SyncStatus& status);

}  // namespace quillo::commands
