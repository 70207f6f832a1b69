#include "commands/range_memo.h"

#include <map>
#include <mutex>

namespace quillo::commands {

namespace {

struct RangeMemo {
  std::vector<cache::IssueRecord> issues;
  std::int64_t last_revalidated_ms = 0;
  bool in_progress = false;
};

struct MemoMap {
  std::mutex mutex;
  std::map<std::string, RangeMemo, std::less<>> entries;  // guarded by mutex
  std::uint64_t generation = 0;                           // guarded by mutex
};

MemoMap& memo() {
  static MemoMap instance;
  return instance;
}

}  // namespace

void store_range_issues(const std::string& label, const std::vector<cache::IssueRecord>& issues) {
  auto& m = memo();
  std::lock_guard lock(m.mutex);
  m.entries[label].issues = issues;
}

std::uint64_t range_memo_generation() {
  auto& m = memo();
  std::lock_guard lock(m.mutex);
  return m.generation;
}

void store_range_issues_since(const std::string& label, const std::vector<cache::IssueRecord>& issues,
                              std::uint64_t generation) {
  auto& m = memo();
  std::lock_guard lock(m.mutex);
  if (m.generation == generation) m.entries[label].issues = issues;
}

std::optional<std::vector<cache::IssueRecord>> remembered_range_issues(const std::string& label) {
  auto& m = memo();
  std::lock_guard lock(m.mutex);
  auto it = m.entries.find(label);
  if (it == m.entries.end() || it->second.issues.empty()) return std::nullopt;
  return it->second.issues;
}

bool begin_range_revalidation(const std::string& label, bool force, std::int64_t now_ms) {
  auto& m = memo();
  std::lock_guard lock(m.mutex);
  RangeMemo& entry = m.entries[label];
  if (entry.in_progress) return false;
  if (!force && now_ms - entry.last_revalidated_ms < kRevalidationThrottleMs) return false;
  entry.in_progress = true;
  return true;
}

void end_range_revalidation(const std::string& label, std::int64_t now_ms) {
  auto& m = memo();
  std::lock_guard lock(m.mutex);
  auto it = m.entries.find(label);
  if (it == m.entries.end()) return;
  it->second.in_progress = false;
  it->second.last_revalidated_ms = now_ms;
}

bool range_revalidation_running(const std::string& label) {
  auto& m = memo();
  std::lock_guard lock(m.mutex);
  auto it = m.entries.find(label);
  return it != m.entries.end() && it->second.in_progress;
}

void clear_range_memo() {
  auto& m = memo();
  std::lock_guard lock(m.mutex);
  m.entries.clear();
  ++m.generation;
}

}  // namespace quillo::commands
