#pragma once

#include <string>

namespace quillo::cache {

// What kind of failure a store operation met.
enum class StoreErrorKind {
  sqlite,     // the database engine refused a statement; `code` is its extended result code
  io,         // the data folder could not be created
  bad_path,   // the database path is not valid UTF-8 or holds a NUL character
  not_found,  // the named worklog is not known here (a temporary id that nothing carries)
  bad_value,  // a kind column holds a text this version does not know
};

// The failure of a store operation. `message` is the readable text that callers
// pass on as their own error text.
struct StoreError {
  StoreErrorKind kind = StoreErrorKind::sqlite;
  int code = 0;
  std::string message;
};

std::string to_string(StoreErrorKind kind);
// The readable text of the error (the engine's message for SQLite failures).
std::string to_string(const StoreError& error);

}  // namespace quillo::cache
