/*
 * Converts the store's kind enums to their column texts and back. Each enum has one table that
 * serves both directions through text_of and value_of, so the two cannot drift apart. The public
 * functions only pick the table, and the stream operators print through to_text.
 */
#include "cache/stored_kinds.h"

#include <array>
#include <ostream>
#include <utility>

namespace quillo::cache {
namespace {

// One table per kind: the text of each value, in the order the enum lists them.
constexpr std::array<std::pair<WriteOp, std::string_view>, 4> kOps{{
    {WriteOp::create, "create"},
    {WriteOp::update, "update"},
    {WriteOp::remove, "delete"},
    {WriteOp::move, "move"},
}};
// These texts are what gets stored, so changing one would leave rows already written with the old
// text unreadable to the parser.
constexpr std::array<std::pair<WriteStatus, std::string_view>, 3> kStatuses{{
    {WriteStatus::queued, "queued"},
    {WriteStatus::in_flight, "in_flight"},
    {WriteStatus::failed, "failed"},
}};
constexpr std::array<std::pair<SyncState, std::string_view>, 4> kSyncStates{{
    {SyncState::synced, "synced"},
    {SyncState::pending_create, "pending_create"},
    {SyncState::pending_update, "pending_update"},
    {SyncState::pending_delete, "pending_delete"},
}};

// Scans the table for the value. An enumerator added without a table entry would still compile and
// come out as "?", which value_of does not turn back into a value.
template <class Enum, std::size_t N>
std::string_view text_of(const std::array<std::pair<Enum, std::string_view>, N>& table, Enum value) {
  for (const auto& [known, text] : table) {
    if (known == value) return text;
  }
  return "?";
}

// Matches the whole text with case, so "delete" gives WriteOp::remove while "Delete", "remove" and
// an empty text give none.
template <class Enum, std::size_t N>
std::optional<Enum> value_of(const std::array<std::pair<Enum, std::string_view>, N>& table,
                             std::string_view text) {
  for (const auto& [known, known_text] : table) {
    if (known_text == text) return known;
  }
  return std::nullopt;
}

}  // namespace

std::string_view to_text(WriteOp op) { return text_of(kOps, op); }
std::string_view to_text(WriteStatus status) { return text_of(kStatuses, status); }
std::string_view to_text(SyncState state) { return text_of(kSyncStates, state); }

std::optional<WriteOp> parse_write_op(std::string_view text) { return value_of(kOps, text); }
std::optional<WriteStatus> parse_write_status(std::string_view text) { return value_of(kStatuses, text); }
std::optional<SyncState> parse_sync_state(std::string_view text) { return value_of(kSyncStates, text); }

std::ostream& operator<<(std::ostream& out, WriteOp op) { return out << to_text(op); }
std::ostream& operator<<(std::ostream& out, WriteStatus status) { return out << to_text(status); }
std::ostream& operator<<(std::ostream& out, SyncState state) { return out << to_text(state); }
// Dereferencing is valid only when the op was recognised; otherwise the error side holds the text
// to print.
std::ostream& operator<<(std::ostream& out, const ReadOp& op) {
  return op ? out << to_text(*op) : out << op.error();
}

}  // namespace quillo::cache
