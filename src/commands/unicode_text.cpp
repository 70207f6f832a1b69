/*
 * Reads UTF-8 text by code point rather than by byte, so that white space and letters beyond ASCII
 * are recognised. Trimming steps through the text with the decoder and tests each result; the
 * class tests answer ASCII themselves and share one locale for the rest.
 */
#include "commands/unicode_text.h"

#include <locale.h>
#include <wctype.h>

#include <vector>

namespace quillo::commands {

namespace {

locale_t unicode_locale() {
  // Made on first use and kept; a null result is kept too, so a failed creation is not tried
  // again.
  static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

bool has_locale() { return unicode_locale() != static_cast<locale_t>(nullptr); }

}  // namespace

char32_t decode_utf8(std::string_view text, std::size_t pos, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  length = 1;
  if (lead < 0x80) return lead;
  std::size_t extra = 0;
  char32_t cp = 0;
  if ((lead >> 5) == 0x6) {
    extra = 1;
    cp = lead & 0x1F;
  } else if ((lead >> 4) == 0xE) {
    extra = 2;
    cp = lead & 0x0F;
  } else if ((lead >> 3) == 0x1E) {
    extra = 3;
    cp = lead & 0x07;
  } else {
    return lead;
  }
  // A sequence cut off by the end of the text is malformed: 0xC3 alone gives 0 + 1 >= 1.
  if (pos + extra >= text.size()) return lead;
  for (std::size_t i = 1; i <= extra; ++i) {
    if ((byte(pos + i) >> 6) != 0x2) return lead;
    // Each continuation byte adds six bits: 0xC3 0xA9 starts as 3 and becomes 3 * 64 + 0x29 =
    // 0xE9.
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  length = extra + 1;
  return cp;
}

bool is_unicode_space(char32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= '\t' && cp <= '\r');
  return has_locale() && iswspace_l(static_cast<wint_t>(cp), unicode_locale()) != 0;
}

bool is_unicode_alnum(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
  if (!has_locale()) return true;
  return iswalnum_l(static_cast<wint_t>(cp), unicode_locale()) != 0;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t first = text.size();
  std::size_t last = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t length = 1;
    const char32_t cp = decode_utf8(text, pos, length);
    if (!is_unicode_space(cp)) {
      if (first == text.size()) first = pos;
      // Moves on with each non-space, so white space between words stays in the result.
      last = pos + length;
    }
    pos += length;
  }
  if (first == text.size()) return {};
  return text.substr(first, last - first);
}

}  // namespace quillo::commands
