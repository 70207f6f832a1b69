#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "cache/worklogs.h"

namespace quillo::commands {

// One worklog in a command answer. `started` is UTC text for cached rows and
// Jira's own text for worklogs answered straight from Jira.
struct WorklogRecord {
  std::string id;
  std::string issue_id;
  std::string author_account_id;
  std::string started;
  std::uint64_t time_spent_seconds = 0;
  std::optional<std::string> comment;
  std::optional<std::string> sync_state;  // left out of the JSON when none
  std::optional<std::string> client_id;   // left out of the JSON when none

  bool operator==(const WorklogRecord&) const = default;
};

// {"id","issueId","authorAccountId","started","timeSpentSeconds","comment"[,"syncState"][,"clientId"]}.
nlohmann::ordered_json to_json(const WorklogRecord& record);

// One entry of a date-range answer: the issue key, then the worklog's keys.
struct WorklogRangeEntry {
  std::string issue_key;
  WorklogRecord worklog;

  bool operator==(const WorklogRangeEntry&) const = default;
};
nlohmann::ordered_json to_json(const WorklogRangeEntry& entry);
// Appends the entry's JSON text, byte for byte json_text(to_json(entry)).
void append_json(std::string& out, const WorklogRangeEntry& entry);

// A cached row as a record: start as UTC text, a negative duration as 0.
WorklogRecord worklog_record_from_row(cache::WorklogRow row);
// The same, written into `out` with the row's texts moved there (the row is
// left with empty texts).
void fill_worklog_record(WorklogRecord& out, cache::WorklogRow& row);

}  // namespace quillo::commands
