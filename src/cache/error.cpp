#include "cache/error.h"

namespace quillo::cache {

std::string to_string(StoreErrorKind kind) {
  switch (kind) {
    case StoreErrorKind::Sqlite:
      return "sqlite";
    case StoreErrorKind::Io:
      return "io";
    case StoreErrorKind::BadPath:
      return "bad path";
    case StoreErrorKind::NotFound:
      return "not found";
    case StoreErrorKind::BadValue:
      return "bad value";
  }
  return "unknown";
}

std::string to_string(const StoreError& error) { return error.message; }

}  // namespace quillo::cache
