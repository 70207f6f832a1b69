#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cache/database.h"

namespace quillo::cache {

// A stopped timer without an issue, kept until the front end takes it over.
struct KeptDraft {
  std::int64_t id = 0;
  std::int64_t started_at_ms = 0;
  std::int64_t duration_sec = 0;
  std::optional<std::string> comment;

  bool operator==(const KeptDraft&) const = default;
};

// Creates the table of kept drafts; one of the schema's steps, run inside the
// migration's transaction.
StoreResult<void> create_kept_drafts_table(Connection& connection);

// Stores a draft and answers it with its new id (ids only grow).
StoreResult<KeptDraft> keep_draft(Database& db, std::int64_t started_at_ms, std::int64_t duration_sec,
                                  const std::optional<std::string>& comment);

// Every kept draft, oldest first, removed in the same transaction: a draft is
// handed over once, and one kept meanwhile waits for the next call.
StoreResult<std::vector<KeptDraft>> take_kept_drafts(Database& db);

}  // namespace quillo::cache
