/*
 * Measures bracket nesting in one pass with a counter instead of recursion, so parse_json can turn
 * a text down before building a value, and words the two parse errors.
 */
#include "platform/json_parse.h"

namespace quillo::platform {

std::string to_string(JsonParseError error) {
  switch (error) {
    case JsonParseError::not_json:
      return "not one JSON value";
    case JsonParseError::too_deep:
      return "nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels";
  }
  return "not one JSON value";
}

bool json_depth_within(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      // The character after a backslash is skipped, so an escaped quote does not end the string.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > max_depth) return false;
        break;
      case ']':
      case '}':
        // A stray closer must not wrap the unsigned counter.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace quillo::platform
