/*
 * Checks that JSON text is measured for nesting and refused before a value is built from it.
 * json_depth_within is tested on raw text, parse_json on its error kinds and on both the plain and
 * the ordered value type.
 */
#include "platform/json_parse.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "test_support.h"

namespace quillo::platform {
namespace {

using quillo::testing::nested_arrays;

TEST(JsonDepth, brackets_inside_strings_do_not_count) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t limit;
    bool within;
  };
  // Depth is the number of arrays and objects open at one point: a bare 1 has 0, [[],[],[],[]] has
  // 2, and the nested objects reach 4 and fail a limit of 3. In the last case the escaped
  // backslash leaves the next quote free to end the string, so the brackets after it count.
  const Case cases[] = {
      {"flat_value", "1", 0, true},
      {"at_the_limit", nested_arrays(3), 3, true},
      {"one_past_the_limit", nested_arrays(4), 3, false},
      {"objects_count_too", R"({"a":{"b":{"c":{}}}})", 3, false},
      {"siblings_do_not_add_up", "[[],[],[],[]]", 2, true},
      {"brackets_in_a_string", R"(["[[[[{{{{"])", 1, true},
      {"escaped_quote_keeps_the_string_open", R"(["\"[[[["])", 1, true},
      {"escaped_backslash_closes_the_string", R"(["\\",[[[]]]])", 3, false},
  };
  for (const auto& c : cases) EXPECT_EQ(json_depth_within(c.text, c.limit), c.within) << c.name;
}

TEST(ParseJson, deeply_nested_text_is_refused_before_it_becomes_a_value) {
  for (std::size_t levels : {std::size_t{100'000}, std::size_t{1'000'000}}) {
    auto parsed = parse_json<nlohmann::json>(nested_arrays(levels));
    ASSERT_FALSE(parsed) << levels;
    EXPECT_EQ(parsed.error(), JsonParseError::too_deep) << levels;
    EXPECT_EQ(to_string(parsed.error()), "nested deeper than 256 levels");
  }
  auto ordered = parse_json<nlohmann::ordered_json>(nested_arrays(MAX_JSON_DEPTH, "1"));
  ASSERT_TRUE(ordered);
  // One bracket on each side per level, plus the digit in the middle.
  EXPECT_EQ(ordered->dump().size(), 2 * MAX_JSON_DEPTH + 1);
}

TEST(ParseJson, only_one_valid_value_is_json) {
  // Covers empty text, text after a value, two values, an unfinished array and a byte that cannot
  // occur in UTF-8.
  for (const char* text : {"", "{} x", "{}{}", "[1,", "\"\xff\""}) {
    auto parsed = parse_json<nlohmann::json>(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), JsonParseError::not_json) << text;
  }
}

}  // namespace
}  // namespace quillo::platform
