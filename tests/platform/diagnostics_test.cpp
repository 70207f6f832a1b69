#include "platform/diagnostics.h"

#include <gtest/gtest.h>

namespace quillo::platform {
namespace {

TEST(ScrubSecrets, decoded_basic_credential_in_an_echoed_body_is_removed) {
  const std::string out = scrub_secrets(R"({"user":"me@example.com:tok-42 x","who":"me@example.com"})");
  EXPECT_EQ(out.find("tok-42"), std::string::npos) << out;
  EXPECT_NE(out.find("me@example.com:[redacted]"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("who":"me@example.com")"), std::string::npos) << out;
}

TEST(StoredErrorText, long_bodies_are_cut_on_a_character_boundary) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t size;
  };
  const Case cases[] = {
      {"short_text_as_is", "API error (500): boom", 21},
      {"long_ascii_cut_with_a_mark", std::string(5000, 'x'), MAX_STORED_ERROR_CHARS + 3},
      {"cut_steps_back_over_a_split_character", std::string(MAX_STORED_ERROR_CHARS - 1, 'x') + "\xC3\xA9tail",
       MAX_STORED_ERROR_CHARS - 1 + 3},
  };
  for (const auto& c : cases) EXPECT_EQ(stored_error_text(c.text).size(), c.size) << c.name;
  EXPECT_EQ(stored_error_text("Authorization: Basic dXNlcjpzM2NyZXQ="), "Authorization: [redacted]");
}

}  // namespace
}  // namespace quillo::platform
