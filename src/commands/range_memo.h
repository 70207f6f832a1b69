#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cache/issues.h"
#include "platform/app.h"

namespace quillo::commands {

// Throttle of revalidations without force, counted from the end of the last one.
inline constexpr std::int64_t kRevalidationThrottleMs = 45000;

// Managed state: the memo of date-range loads, one entry per range label
// ("{startDate}..{endDate}"): the last stored issue list, whether a background
// revalidation runs and when the last one ended. Every operation takes the
// memo's own lock alone, for one map operation. Entries live until the program
// ends or clear() empties the memo.
class RangeMemo {
 public:
  // Which emptying of the memo the caller's work belongs to. Work begun before
  // clear() must not bring its list back afterwards.
  std::uint64_t generation() const;
  // Replaces the label's list (creating the entry; the revalidation fields stay),
  // unless the memo was emptied since `generation`.
  void store_issues_since(const std::string& label, const std::vector<cache::IssueRecord>& issues,
                          std::uint64_t generation);

  // A copy of the label's list; none for a missing entry or an empty list.
  std::optional<std::vector<cache::IssueRecord>> remembered_issues(const std::string& label) const;

  // True when the caller may start a revalidation, which is then marked running:
  // never while one runs; without force only from 45000 ms after the last end.
  bool begin_revalidation(const std::string& label, bool force, std::int64_t now_ms);

  // Marks the revalidation ended at `now_ms`; nothing without an entry.
  void end_revalidation(const std::string& label, std::int64_t now_ms);

  // Whether a revalidation of the label runs (false without an entry).
  bool revalidation_running(const std::string& label) const;

  // Empties the memo.
  void clear();

 private:
  struct Entry {
    std::vector<cache::IssueRecord> issues;
    std::int64_t last_revalidated_ms = 0;
    bool in_progress = false;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;  // guarded by mutex_
  std::uint64_t generation_ = 0;                       // guarded by mutex_
};

// Empties the application's range memo, for when the connection is forgotten:
// lists of another account must not answer later requests.
void clear_range_memo(const platform::App& app);

}  // namespace quillo::commands
