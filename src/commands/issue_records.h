#pragma once

#include <string>
#include <vector>

#include "cache/database.h"
#include "cache/issues.h"
#include "jira/records.h"

namespace quillo::commands {

// The record of one Jira hit: no initiative; the epic is an epic-typed parent,
// else the epic link field, else none.
cache::IssueRecord issue_record_from_jql(const jira::JqlIssue& issue);
std::vector<cache::IssueRecord> jql_issues_to_records(const std::vector<jira::JqlIssue>& issues);
std::vector<cache::IssueRecord> cached_issues_to_records(const std::vector<cache::CachedIssue>& rows);

// The cache row of one Jira hit, as every cache writer of fetched issues stores it.
cache::IssueCacheRow issue_cache_row_from_jql(const jira::JqlIssue& issue);

// A record with the given key, id and summary and the other fields from the
// cached issue of that key (none when it is not cached or the lookup fails).
cache::IssueRecord record_over_cached(cache::Database& db, const std::string& issue_key,
                                      const std::string& issue_id, const std::string& summary);
// The same over an issue already read (null: not cached).
cache::IssueRecord record_over(const cache::CachedIssue* cached, std::string issue_key, std::string issue_id,
                               std::string summary);

// Stores one fetched issue under the key Jira answered with.
cache::StoreResult<void> cache_jira_issue(cache::Database& db, const jira::JqlIssue& issue);

}  // namespace quillo::commands
