#pragma once

// Header-only so that the store and the Jira client, which link no platform
// library, fold and trim text the same way as the rest of the program.

#include <string>
#include <string_view>

namespace quillo::platform {

// The text with A-Z folded to a-z; every other byte, UTF-8 included, as it is.
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

inline constexpr bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The text without ASCII white space (space, tab, line ends, vertical tab, form
// feed) at either end.
inline constexpr std::string_view trim_ascii_space(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

// Whether every byte is printable ASCII or a tab, as a header value that names
// an origin or an id must be.
inline constexpr bool is_printable_ascii(std::string_view text) {
  for (char c : text)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

}  // namespace quillo::platform
