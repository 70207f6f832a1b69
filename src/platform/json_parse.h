#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace quillo::platform {

// Deeper nesting than any message of the system needs. Copying, printing and
// comparing a JSON value recurse once per level, so a value nested a hundred
// thousand levels deep overflows the stack long after the parse succeeded: such
// a text is refused before it becomes a value.
inline constexpr std::size_t MAX_JSON_DEPTH = 256;

enum class JsonParseError { not_json, too_deep };

std::string to_string(JsonParseError error);

// True when no array or object of the text nests deeper than max_depth. Brackets
// inside strings do not count; the text need not be valid JSON.
bool json_depth_within(std::string_view text, std::size_t max_depth = MAX_JSON_DEPTH);

// A strict parse (exactly one value, valid UTF-8) of a text from outside, refusing
// one nested deeper than MAX_JSON_DEPTH. Json is nlohmann::json or ordered_json.
template <class Json>
std::expected<Json, JsonParseError> parse_json(std::string_view text) {
  if (!json_depth_within(text)) return std::unexpected(JsonParseError::too_deep);
  Json value = Json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::unexpected(JsonParseError::not_json);
  return value;
}

// The text of a value as it is sent, shown or stored: compact, with each
// invalid UTF-8 sequence of a string replaced by U+FFFD. A plain dump() throws
// on such a string, which lost the answer of a call (the connection closed
// with none) and, for a value kept in memory, every later answer that held it.
template <class Json>
std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace quillo::platform
