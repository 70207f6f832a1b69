/*
 * Builds JSON text by appending to a string, and lets an already written answer travel inside an
 * ordered_json value without being parsed again. written_json packs the text as a binary value
 * with a marking subtype, written_text recognises it, and answer_text splices it under a key or
 * serialises an ordinary value. Spliced text is not checked, so it must already be complete JSON.
 */
#include "platform/json_writer.h"

#include <charconv>

#include "platform/json_parse.h"
#include "platform/utf8.h"

namespace quillo::platform {

namespace {

// The subtype that marks a binary value as a written answer's text.
constexpr std::uint64_t kWrittenTextSubtype = 0x5157;

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  // Invalid UTF-8 goes to json_text for replacement; past this point bytes from 0x80 up can be
  // copied unchanged.
  if (!is_valid_utf8(text)) {
    out += json_text(nlohmann::ordered_json(std::string(text)));
    return;
  }
  out += '"';
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Flushes the run of plain bytes before the escape: in a"b the quote at index 1 flushes a, and
    // the next run starts at 2.
    out.append(text, plain_from, i - plain_from);
    plain_from = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text, plain_from, text.size() - plain_from);
  out += '"';
}

void append_json_number(std::string& out, std::uint64_t value) {
  // The largest 64-bit value has 20 digits, so to_chars cannot run out of room.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

nlohmann::ordered_json written_json(std::string text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  std::string().swap(text);
  return nlohmann::ordered_json::binary(std::move(bytes), kWrittenTextSubtype);
}

std::optional<std::string_view> written_text(const nlohmann::ordered_json& value) {
  if (!value.is_binary()) return std::nullopt;
  const auto& bytes = value.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kWrittenTextSubtype) return std::nullopt;
  // The view points into the bytes held by value, so it must not outlive them.
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string answer_text(std::string_view key, nlohmann::ordered_json value) {
  if (auto written = written_text(value)) {
    std::string out;
    out.reserve(written->size() + key.size() + 6);
    out += '{';
    append_json_string(out, key);
    out += ':';
    out += *written;
    out += '}';
    return out;
  }
  nlohmann::ordered_json wrapped = nlohmann::ordered_json::object();
  wrapped[std::string(key)] = std::move(value);
  return json_text(wrapped);
}

}  // namespace quillo::platform
