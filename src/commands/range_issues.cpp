#include "commands/range_issues.h"

#include <set>
#include <string>

#include "cache/worklogs.h"
#include "jira/format.h"

namespace quillo::commands {

namespace {
constexpr std::int64_t kRecentlyChangedMs = 120000;
}

cache::IssueRecord cached_issue_or_stub(cache::Database& db, std::string_view issue_id,
                                        std::string_view issue_key) {
  auto cached = cache::get_issue_by_key(db, issue_key);
  if (cached && *cached) return cache::issue_record_from_cached(**cached);
  cache::IssueRecord stub;
  stub.issue_key = std::string(issue_key);
  stub.issue_id = std::string(issue_id);
  return stub;
}

void merge_local_range_issues(cache::Database& db, std::string_view start_date, std::string_view end_date,
                              std::vector<cache::IssueRecord>& issues) {
  const auto [from, to] = jira::date_range_to_ms(start_date, end_date);
  const std::int64_t since = db.clock().now_ms() - kRecentlyChangedMs;
  auto pairs = cache::issues_with_changed_worklogs_in_range(db, from, to, since);
  if (!pairs) return;
  std::set<std::string, std::less<>> listed;
  for (const auto& issue : issues) listed.insert(issue.issue_key);
  for (const auto& [issue_id, issue_key] : *pairs)
    if (!listed.contains(issue_key)) issues.push_back(cached_issue_or_stub(db, issue_id, issue_key));
}

}  // namespace quillo::commands
