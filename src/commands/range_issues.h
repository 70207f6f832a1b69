#pragma once

#include <string_view>
#include <vector>

#include "cache/database.h"
#include "cache/issues.h"
#include "cache/worklogs.h"

namespace quillo::commands {

// The records of (issue id, issue key) pairs in the order given, with one read
// of the issue cache for all: a cached issue's record (no initiative), or a stub
// with the key, the id and an empty summary when it is not cached or the read fails.
std::vector<cache::IssueRecord> cached_issues_or_stubs(cache::Database& db,
                                                       const std::vector<cache::IssueRef>& issues);

// Appends the issues of local worklogs in the whole days of the span that are
// not synced yet or were written within the last two minutes, unless their key
// was already listed. Never fails: a failed query adds nothing.
void merge_local_range_issues(cache::Database& db, std::string_view start_date, std::string_view end_date,
                              std::vector<cache::IssueRecord>& issues);

}  // namespace quillo::commands
