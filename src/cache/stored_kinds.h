#pragma once

// The fixed texts the store keeps in its kind columns (pending_writes.op and
// .status, worklogs.sync_state), typed where they cross into SQL. Each has one
// function to text and one from text; a text this version does not know is
// answered as none, and the reader turns that into an error value.

#include <expected>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace quillo::cache {

// What a queued write does in Jira.
enum class WriteOp { create, update, remove, move };
// Where a queued write stands.
enum class WriteStatus { queued, in_flight, failed };
// Where a cached worklog row stands against Jira.
enum class SyncState { synced, pending_create, pending_update, pending_delete };

std::string_view to_text(WriteOp op);
std::string_view to_text(WriteStatus status);
std::string_view to_text(SyncState state);

std::optional<WriteOp> parse_write_op(std::string_view text);
std::optional<WriteStatus> parse_write_status(std::string_view text);
std::optional<SyncState> parse_sync_state(std::string_view text);

// The op of a queued write as read from the file: an op text this version does
// not know is kept as the error, so that the one write can be dropped by its id
// instead of every read of the queue failing on it.
using ReadOp = std::expected<WriteOp, std::string>;

std::ostream& operator<<(std::ostream& out, WriteOp op);
std::ostream& operator<<(std::ostream& out, WriteStatus status);
std::ostream& operator<<(std::ostream& out, SyncState state);
// An unknown op prints as the text it was read as.
std::ostream& operator<<(std::ostream& out, const ReadOp& op);

}  // namespace quillo::cache
