#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quillo::platform {

// Appends `text` as a JSON string, byte for byte as json_text writes it
// (compact, UTF-8 kept as is, control characters escaped); a text that is not
// valid UTF-8 is written by json_text itself, so its replacement characters
// are the same too.
void append_json_string(std::string& out, std::string_view text);
inline void append_json_bool(std::string& out, bool value) { out += value ? "true" : "false"; }
void append_json_number(std::string& out, std::uint64_t value);

// A large answer written as text straight from its records, without a tree of
// values: carried through the bridge inside an ordered_json (as a binary value
// of its own subtype) and written out as it is by answer_text. Anything else
// that reads the value sees a binary value, never the records.
nlohmann::ordered_json written_json(std::string text);
// The text a written_json value carries, or none for any other value.
std::optional<std::string_view> written_text(const nlohmann::ordered_json& value);

// The text of the one-key object {key: value} as it is sent (json_text), a
// written value spliced in as it was written.
std::string answer_text(std::string_view key, nlohmann::ordered_json value);

}  // namespace quillo::platform
