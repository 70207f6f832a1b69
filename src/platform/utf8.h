#pragma once

// Header-only so that the store and the Jira client, which link no platform
// library, check text the same way as the rest of the program.

#include <cstddef>
#include <string>
#include <string_view>

namespace quillo::platform {

namespace detail {

// The length of the sequence that starts at `pos`, and whether it is well-formed
// UTF-8 (no overlong form, no surrogate, nothing above U+10FFFF). A bad
// sequence is its longest start that could still have become a valid one, and
// at least one byte.
struct Utf8Step {
  std::size_t length;
  bool valid;
};

constexpr Utf8Step utf8_step(std::string_view text, std::size_t pos) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = at(pos);
  if (lead < 0x80) return {1, true};
  std::size_t need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;  // below: overlong
    if (lead == 0xED) hi = 0x9F;  // above: surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;  // below: overlong
    if (lead == 0xF4) hi = 0x8F;  // above: beyond U+10FFFF
  } else {
    return {1, false};
  }
  std::size_t end = pos + 1;
  if (end >= text.size() || at(end) < lo || at(end) > hi) return {1, false};
  ++end;
  for (std::size_t k = 1; k < need; ++k, ++end) {
    if (end >= text.size() || (at(end) & 0xC0) != 0x80) return {end - pos, false};
  }
  return {end - pos, true};
}

}  // namespace detail

// Whether `text` is well-formed UTF-8: rejects overlong forms, surrogates, code
// points above U+10FFFF and truncated sequences.
constexpr bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto step = detail::utf8_step(text, pos);
    if (!step.valid) return false;
    pos += step.length;
  }
  return true;
}

// `bytes` with each bad sequence replaced by one U+FFFD; valid text unchanged.
inline std::string repair_utf8(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const auto step = detail::utf8_step(bytes, pos);
    if (step.valid) {
      out.append(bytes.substr(pos, step.length));
    } else {
      out.append(kReplacement);
    }
    pos += step.length;
  }
  return out;
}

}  // namespace quillo::platform
