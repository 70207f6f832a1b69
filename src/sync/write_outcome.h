#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "cache/pending_writes.h"

namespace quillo::sync {

// The write reached Jira (or needed no request) and its local effects are booked.
struct WriteDone {
  bool operator==(const WriteDone&) const = default;
};

// The write did not succeed for a reason other than a transport failure.
struct WriteFailed {
  std::string error;                           // becomes the write's last error
  std::optional<std::uint16_t> status;         // Jira's status when Jira answered
  std::optional<std::int64_t> retry_after_ms;  // Jira's Retry-After, as a delay
  bool operator==(const WriteFailed&) const = default;
};

// The request met a transport failure: Jira could not be reached.
struct WriteOffline {
  // No request of this write left the machine (the name did not resolve, the
  // connection or its TLS set-up failed): the next try is not a retry that
  // Jira might already have applied.
  bool never_sent = false;
  bool operator==(const WriteOffline&) const = default;
};

using WriteOutcome = std::variant<WriteDone, WriteFailed, WriteOffline>;

}  // namespace quillo::sync
