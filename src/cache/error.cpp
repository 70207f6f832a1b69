/*
 * Turns an error kind into a short fixed label and a whole error into its message.
 */
#include "cache/error.h"

namespace quillo::cache {

std::string to_string(StoreErrorKind kind) {
  switch (kind) {
    case StoreErrorKind::sqlite:
      return "sqlite";
    case StoreErrorKind::io:
      return "io";
    case StoreErrorKind::bad_path:
      return "bad path";
    case StoreErrorKind::not_found:
      return "not found";
    case StoreErrorKind::bad_value:
      return "bad value";
  }
  // Reached when kind matches no case above, so a string still comes back.
  return "unknown";
}

// Copies the message alone, without adding the kind's label.
std::string to_string(const StoreError& error) { return error.message; }

}  // namespace quillo::cache
