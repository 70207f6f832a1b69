#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cache/database.h"

namespace quillo::cache {

// One row of the issue cache as the read operations return it.
struct CachedIssue {
  std::string issue_key{};
  std::string issue_id{};
  std::string summary;          // empty for a stub
  std::int64_t updated_at = 0;  // epoch seconds of this program's last write
  std::optional<std::string> status_category{};
  std::optional<std::string> issue_type{};
  std::optional<std::int64_t> time_spent{};
  std::optional<std::int64_t> aggregate_time_spent{};
  std::optional<std::int64_t> time_original_estimate{};
  std::optional<std::int64_t> time_estimate{};
  std::optional<std::string> epic_key{};
  std::optional<std::string> epic_summary{};

  bool operator==(const CachedIssue&) const = default;
};

// Every value `upsert_issue` writes; also the front end's form of one issue
// (JSON keys issueKey, issueId, summary, statusCategory, priorityOrder, ...).
struct IssueCacheRow {
  std::string issue_key{};
  std::string issue_id{};
  std::string summary{};
  std::optional<std::string> status_category{};
  std::optional<std::int64_t> priority_order{};
  std::optional<std::string> assignee_email{};
  std::optional<std::string> assignee_account_id{};
  std::optional<std::string> parent_key{};
  std::optional<std::string> parent_summary{};
  std::optional<std::string> issue_type{};
  std::optional<std::int64_t> time_spent{};
  std::optional<std::int64_t> aggregate_time_spent{};
  std::optional<std::int64_t> time_original_estimate{};
  std::optional<std::int64_t> time_estimate{};
  std::optional<std::string> epic_key{};
  std::optional<std::string> epic_summary{};

  bool operator==(const IssueCacheRow&) const = default;
};

// Reads one IssueCacheRow: required keys issueKey, issueId, summary; optional keys
// may be absent or null; unknown keys are skipped; a wrong type, a fraction or an
// integer outside the signed 64-bit range fails. The error names the key.
std::expected<IssueCacheRow, std::string> issue_cache_row_from_json(const nlohmann::json& value);
// Reads a JSON array of IssueCacheRow; any bad element fails the whole list.
std::expected<std::vector<IssueCacheRow>, std::string> issue_cache_rows_from_json(
    const nlohmann::json& value);

// The issue as the front end receives it; absent fields are left out of the JSON.
struct IssueRecord {
  std::string issue_key{};
  std::string issue_id{};
  std::string summary{};
  std::optional<std::string> status_category{};
  std::optional<std::string> initiative_key{};
  std::optional<std::string> initiative_summary{};
  std::optional<std::string> issue_type{};
  std::optional<std::int64_t> time_spent{};
  std::optional<std::int64_t> aggregate_time_spent{};
  std::optional<std::int64_t> time_original_estimate{};
  std::optional<std::int64_t> time_estimate{};
  std::optional<std::string> epic_key{};
  std::optional<std::string> epic_summary{};

  bool operator==(const IssueRecord&) const = default;
};

// Keys in the order issueKey, issueId, summary, statusCategory, initiativeKey,
// initiativeSummary, issueType, timeSpent, aggregateTimeSpent,
// timeOriginalEstimate, timeEstimate, epicKey, epicSummary; never null.
nlohmann::ordered_json to_json(const IssueRecord& record);
// Copies every field of the same name; the cache keeps no initiative data.
IssueRecord issue_record_from_cached(const CachedIssue& issue);

// Replaces the whole row of the key; `updated_at` becomes the current second.
StoreResult<void> upsert_issue(Database& db, const IssueCacheRow& issue);
// Upserts every issue of a batch in one transaction: all rows or none. One
// journal commit for the batch instead of one per issue.
StoreResult<void> upsert_issues(Database& db, const std::vector<IssueCacheRow>& issues);
// Inserts a row with an empty summary unless the key is already cached.
StoreResult<void> ensure_issue_stub(Database& db, std::string_view issue_key, std::string_view issue_id);
StoreResult<std::optional<CachedIssue>> get_issue_by_key(Database& db, std::string_view issue_key);
StoreResult<std::optional<CachedIssue>> get_issue_by_id(Database& db, std::string_view issue_id);
// The cached issues of the keys, read with one statement and one hold of the
// lock however many keys there are; keys not cached are left out, in no set order.
StoreResult<std::vector<CachedIssue>> get_issues_by_keys(Database& db, const std::vector<std::string>& keys);
// Key or summary contains the query (SQLite LIKE, the query taken as given);
// most recently written first, at most 100.
StoreResult<std::vector<CachedIssue>> search_cached_issues(Database& db, std::string_view query);
// Open issues assigned to the account (or, for rows without an account id, to
// the e-mail); in progress first, then new, then by priority and recency; at most 7.
StoreResult<std::vector<CachedIssue>> my_open_issues(Database& db,
                                                     const std::optional<std::string>& account_id,
                                                     std::string_view email);
StoreResult<std::uint32_t> count_issues(Database& db);
StoreResult<void> update_issue_summary(Database& db, std::string_view issue_key, std::string_view summary);
// Sets the summaries of many keys (key, summary) in one transaction.
StoreResult<void> update_issue_summaries(Database& db,
                                         const std::vector<std::pair<std::string, std::string>>& summaries);

}  // namespace quillo::cache
