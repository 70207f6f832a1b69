#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cache/issues.h"

namespace quillo::commands {

// The process-wide memo of date-range loads, one entry per range label
// ("{startDate}..{endDate}"): the last stored issue list, whether a background
// revalidation runs and when the last one ended. Every operation takes the
// memo's own lock alone, for one map operation. Entries live until the process
// ends or clear_range_memo empties the memo.

// Throttle of revalidations without force, counted from the end of the last one.
inline constexpr std::int64_t kRevalidationThrottleMs = 45000;

// Replaces the label's list (creating the entry); the revalidation fields stay.
void store_range_issues(const std::string& label, const std::vector<cache::IssueRecord>& issues);

// Which emptying of the memo the caller's work belongs to. Work begun before
// clear_range_memo must not bring its list back afterwards.
std::uint64_t range_memo_generation();
// store_range_issues, unless the memo was emptied since `generation`.
void store_range_issues_since(const std::string& label, const std::vector<cache::IssueRecord>& issues,
                              std::uint64_t generation);

// A copy of the label's list; none for a missing entry or an empty list.
std::optional<std::vector<cache::IssueRecord>> remembered_range_issues(const std::string& label);

// True when the caller may start a revalidation, which is then marked running:
// never while one runs; without force only from 45000 ms after the last end.
bool begin_range_revalidation(const std::string& label, bool force, std::int64_t now_ms);

// Marks the revalidation ended at `now_ms`; nothing without an entry.
void end_range_revalidation(const std::string& label, std::int64_t now_ms);

// Whether a revalidation of the label runs (false without an entry).
bool range_revalidation_running(const std::string& label);

// Empties the memo, for when the connection is forgotten: lists of another
// account must not answer later requests.
void clear_range_memo();

}  // namespace quillo::commands
