/*
 * Turns worklogs into the shape commands answer with: cached rows become records, and records
 * become JSON, either as a value tree or as text appended straight to a string. The two JSON
 * routes must write the same keys in the same order, so a key added to one has to be added to the
 * other.
 */
#include "commands/worklog_records.h"

#include <nlohmann/json.hpp>

#include "jira/format.h"
#include "platform/json_writer.h"

namespace quillo::commands {

namespace {

// Adds the keys to an object that may already hold some, which is how a range entry gets its
// issueKey in front. The ordered JSON type keeps insertion order, so the order of these statements
// is the order of the output.
void write_record(nlohmann::ordered_json& out, const WorklogRecord& record) {
  out["id"] = record.id;
  out["issueId"] = record.issue_id;
  out["authorAccountId"] = record.author_account_id;
  out["started"] = record.started;
  out["timeSpentSeconds"] = record.time_spent_seconds;
  // The key stays present without a comment, as null; the two optional keys below are dropped
  // instead.
  out["comment"] = record.comment ? nlohmann::ordered_json(*record.comment) : nlohmann::ordered_json(nullptr);
  if (record.sync_state) out["syncState"] = *record.sync_state;
  if (record.client_id) out["clientId"] = *record.client_id;
}

}  // namespace

nlohmann::ordered_json to_json(const WorklogRecord& record) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  write_record(out, record);
  return out;
}

nlohmann::ordered_json to_json(const WorklogRangeEntry& entry) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["issueKey"] = entry.issue_key;
  write_record(out, entry.worklog);
  return out;
}

void append_json(std::string& out, const WorklogRangeEntry& entry) {
  using platform::append_json_string;
  const WorklogRecord& record = entry.worklog;
  out += "{\"issueKey\":";
  append_json_string(out, entry.issue_key);
  out += ",\"id\":";
  append_json_string(out, record.id);
  out += ",\"issueId\":";
  append_json_string(out, record.issue_id);
  out += ",\"authorAccountId\":";
  append_json_string(out, record.author_account_id);
  out += ",\"started\":";
  append_json_string(out, record.started);
  out += ",\"timeSpentSeconds\":";
  platform::append_json_number(out, record.time_spent_seconds);
  out += ",\"comment\":";
  if (record.comment)
    append_json_string(out, *record.comment);
  else
    out += "null";
  // Each optional key brings its own leading comma. That works because issueKey always comes
  // before it, so leaving one out never leaves a stray comma.
  if (record.sync_state) {
    out += ",\"syncState\":";
    append_json_string(out, *record.sync_state);
  }
  if (record.client_id) {
    out += ",\"clientId\":";
    append_json_string(out, *record.client_id);
  }
  out += '}';
}

WorklogRecord worklog_record_from_row(cache::WorklogRow row) {
  WorklogRecord record;
  fill_worklog_record(record, row);
  return record;
}

void fill_worklog_record(WorklogRecord& out, cache::WorklogRow& row) {
  out.id = std::move(row.worklog_id);
  out.issue_id = std::move(row.issue_id);
  out.author_account_id = std::move(row.author_account_id);
  out.started = jira::format_jira_started(row.started_at_ms);
  // Clamped before the cast, since -5 turned into an unsigned number would become a huge duration.
  out.time_spent_seconds = row.duration_sec < 0 ? 0 : static_cast<std::uint64_t>(row.duration_sec);
  out.comment = std::move(row.comment);
  out.sync_state = std::string(cache::to_text(row.sync_state));
  out.client_id = std::move(row.client_id);
}

}  // namespace quillo::commands
