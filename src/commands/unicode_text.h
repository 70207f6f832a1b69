#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillo::commands {

// Decodes one UTF-8 sequence at `pos` and sets `length`; a malformed sequence
// decodes as its first byte with length 1.
char32_t decode_utf8(std::string_view text, std::size_t pos, std::size_t& length);

// Unicode classes (from the C.UTF-8 locale; without it ASCII classes, and every
// other code point counts as a letter and not as white space).
bool is_unicode_space(char32_t cp);
bool is_unicode_alnum(char32_t cp);

// The text without Unicode white space at either end.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace quillo::commands
