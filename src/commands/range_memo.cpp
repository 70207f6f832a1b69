/*
 * Keeps the issue list of each range label and decides when a background reload may start. A
 * loader reads the generation before its work and hands it back when storing, so a result that
 * predates an emptying is dropped. A begin that answered true needs a matching end: until then, or
 * until the memo is emptied, the label refuses further begins, forced ones included.
 */
#include "commands/range_memo.h"

namespace quillo::commands {

std::uint64_t RangeMemo::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

void RangeMemo::store_issues_since(const std::string& label, const std::vector<cache::IssueRecord>& issues,
                                   std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (generation_ == generation) entries_[label].issues = issues;
}

std::optional<std::vector<cache::IssueRecord>> RangeMemo::remembered_issues(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(label);
  if (it == entries_.end() || it->second.issues.empty()) return std::nullopt;
  return it->second.issues;
}

bool RangeMemo::begin_revalidation(const std::string& label, bool force, std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  Entry& entry = entries_[label];
  if (entry.in_progress) return false;
  // With a last end at 100000, a call at 144999 is refused and one at 145000 may start.
  if (!force && now_ms - entry.last_revalidated_ms < kRevalidationThrottleMs) return false;
  entry.in_progress = true;
  return true;
}

void RangeMemo::end_revalidation(const std::string& label, std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(label);
  if (it == entries_.end()) return;
  it->second.in_progress = false;
  it->second.last_revalidated_ms = now_ms;
}

bool RangeMemo::revalidation_running(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(label);
  return it != entries_.end() && it->second.in_progress;
}

void RangeMemo::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  // Raised under the same lock as the emptying, so no store can slip in between with the old
  // number.
  ++generation_;
}

void clear_range_memo(const platform::App& app) {
  if (auto* memo = app.try_state<RangeMemo>()) memo->clear();
}

}  // namespace quillo::commands
