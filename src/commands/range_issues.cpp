/*
 * Looks up issue records for (id, key) pairs in the cache and adds the issues of changed local
 * worklogs to a caller's list. The merge turns the date span into milliseconds, queries the
 * worklogs, drops keys the list already holds and passes the rest to the batched lookup, whose
 * records go on the end. Neither function reports an error: a failed read shows up as stubs or as
 * an unchanged list.
 */
#include "commands/range_issues.h"

#include <set>
#include <string>
#include <unordered_map>

#include "cache/worklogs.h"
#include "jira/format.h"

namespace quillo::commands {

namespace {
constexpr std::int64_t kRecentlyChangedMs = 120000;
}

std::vector<cache::IssueRecord> cached_issues_or_stubs(cache::Database& db,
                                                       const std::vector<cache::IssueRef>& issues) {
  std::vector<std::string> keys;
  keys.reserve(issues.size());
  for (const auto& issue : issues) keys.push_back(issue.second);
  // Only a lookup table: the output order comes from the loop over the input. Hits are read and
  // not moved out, so a pair given twice yields two full records.
  std::unordered_map<std::string, cache::CachedIssue> cached;
  // A failed read leaves every issue a stub, as a failed single lookup does.
  if (auto found = cache::get_issues_by_keys(db, keys))
    for (auto& issue : *found) cached.emplace(issue.issue_key, std::move(issue));
  std::vector<cache::IssueRecord> records;
  records.reserve(issues.size());
  for (const auto& [issue_id, issue_key] : issues) {
    if (auto hit = cached.find(issue_key); hit != cached.end()) {
      records.push_back(cache::issue_record_from_cached(hit->second));
      continue;
    }
    cache::IssueRecord stub;
    stub.issue_key = issue_key;
    stub.issue_id = issue_id;
    records.push_back(std::move(stub));
  }
  return records;
}

void merge_local_range_issues(cache::Database& db, std::string_view start_date, std::string_view end_date,
                              std::vector<cache::IssueRecord>& issues) {
  const auto [from, to] = jira::date_range_to_ms(start_date, end_date);
  // With the clock at 1000000 ms the limit is 880000.
  const std::int64_t since = db.clock().now_ms() - kRecentlyChangedMs;
  auto pairs = cache::issues_with_changed_worklogs_in_range(db, from, to, since);
  if (!pairs) return;
  std::set<std::string, std::less<>> listed;
  for (const auto& issue : issues) listed.insert(issue.issue_key);
  std::vector<cache::IssueRef> missing;
  for (auto& pair : *pairs)
    if (!listed.contains(pair.second)) missing.push_back(std::move(pair));
  for (auto& record : cached_issues_or_stubs(db, missing)) issues.push_back(std::move(record));
}

}  // namespace quillo::commands
