/*
 * Runs the UTF-8 checker and the repair over one table, so the two cannot drift apart on what
 * counts as broken. Each repaired string must also pass the checker.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace quillo::platform {
namespace {

constexpr std::string_view kBad = "\xEF\xBF\xBD";  // U+FFFD

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
  // Equal to bytes wherever valid is true: repair leaves good text alone.
  std::string repaired;
};

std::string bad(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += kBad;
  return out;
}

TEST(Utf8, checker_and_repair_agree_on_each_kind_of_sequence) {
  // A cut-off but well-begun character gives one mark, and other broken bytes give one each. E2 82
  // at the end starts a three-byte character, so it becomes one mark; in E0 80 AF the second byte
  // already cannot follow the first, so three marks come out.
  const Utf8Case cases[] = {
      {"empty", "", true, ""},
      {"ascii", "plain text", true, "plain text"},
      {"two three and four bytes", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true,
       "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"highest code point", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
      {"overlong two bytes", "a\xC0\xAF", false, "a" + bad(2)},
      {"overlong three bytes", "\xE0\x80\xAF", false, bad(3)},
      {"overlong four bytes", "\xF0\x80\x80\xAF", false, bad(4)},
      {"surrogate", "\xED\xA0\x80", false, bad(3)},
      {"too large", "\xF4\x90\x80\x80", false, bad(4)},
      {"lead byte beyond F4", "\xF5\x80\x80\x80", false, bad(4)},
      {"lone continuation", "\x80x", false, bad(1) + "x"},
      {"truncated at the end", "ok\xE2\x82", false, "ok" + bad(1)},
      {"truncated before ascii", "\xF0\x9F\x98!", false, bad(1) + "!"},
      {"mixed", "bad \xFF\xFE end \xC3\xA9\xE2\x82", false, "bad " + bad(2) + " end \xC3\xA9" + bad(1)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.name;
    EXPECT_EQ(repair_utf8(c.bytes), c.repaired) << c.name;
    EXPECT_TRUE(is_valid_utf8(repair_utf8(c.bytes))) << c.name;
  }
}

}  // namespace
}  // namespace quillo::platform
