/*
 * Pins what may be shown of an error text that could carry credentials. scrub_secrets is compared
 * with exact output on small inputs, then run on inputs of hundreds of thousands of characters;
 * stored_error_text is checked for its length limit and for scrubbing as well. The expected
 * strings include the text around a secret, so a replacement that takes too much fails just as a
 * leaked secret does.
 */
#include "platform/diagnostics.h"

#include <gtest/gtest.h>

namespace quillo::platform {
namespace {

// Of user:secret only the part after the colon is replaced, up to the space. The second address is
// followed by a quote instead of a colon and a secret, so it has to come through whole.
TEST(ScrubSecrets, decoded_basic_credential_in_an_echoed_body_is_removed) {
  const std::string out = scrub_secrets(R"({"user":"me@example.com:tok-42 x","who":"me@example.com"})");
  EXPECT_EQ(out.find("tok-42"), std::string::npos) << out;
  EXPECT_NE(out.find("me@example.com:[redacted]"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("who":"me@example.com")"), std::string::npos) << out;
}

// Each secret shape the scrubber knows, in the forms peers send it. Legend:
// the input and exactly what may be shown of it.
TEST(ScrubSecrets, every_secret_shape_is_removed_and_the_rest_kept) {
  struct Case {
    const char* name;
    std::string_view in;
    std::string_view out;
  };
  // The kept cases mark the border of each rule: barcode= and tokens= contain the letters of a key
  // without being one, and an empty quoted value has nothing to hide. Where two rules meet on the
  // same text, as in an address followed by an ATATT token, the result holds one mark, not two.
  const Case cases[] = {
      {"authorization_header", "Authorization: Basic dXNlcjpzM2NyZXQ=\r\nHost: x",
       "Authorization: [redacted]\r\nHost: x"},
      {"authorization_json_key", R"({"authorization": "Bearer abc.def", "n":1})",
       R"({"authorization": "[redacted]", "n":1})"},
      {"authorization_empty_value", "AUTHORIZATION=,x", "AUTHORIZATION=[redacted],x"},
      {"bearer_credential", "sent bearer  eyJhbGciOi.x_y-z~+/= then", "sent bearer [redacted] then"},
      {"basic_inside_a_word_is_kept", "xbasic abc", "xbasic abc"},
      {"json_token_keys", R"({"access_token":"a1","refreshToken": "r2","id_token":"i3"})",
       R"({"access_token":"[redacted]","refreshToken": "[redacted]","id_token":"[redacted]"})"},
      {"query_and_form_keys", "?code=abc&state=s&password=p%20w&client_secret=cs",
       "?code=[redacted]&state=s&password=[redacted]&client_secret=[redacted]"},
      {"key_inside_a_word_is_kept", "barcode=12 tokens=3", "barcode=12 tokens=3"},
      {"key_without_a_value_is_kept", R"("token": "")", R"("token": "")"},
      {"atlassian_token", "key ATATT3xFfGF0_a=b+c/d-e end", "key [redacted] end"},
      {"atlassian_prefix_alone_is_kept", "ATATT", "ATATT"},
      {"email_pair", "me@example.com:tok-42 x", "me@example.com:[redacted] x"},
      {"email_pair_after_a_failed_at", "a@b.c@d.io:s3 k", "a@b.c@d.io:[redacted] k"},
      {"email_without_a_secret_is_kept", "me@example.com: hello", "me@example.com: hello"},
      {"email_pair_with_an_atlassian_token_is_marked_once", "me@example.com:ATATT3xF0 x",
       "me@example.com:[redacted] x"},
      {"email_pair_already_marked_is_kept", "me@example.com:[redacted] x", "me@example.com:[redacted] x"},
      {"non_ascii_text_is_kept", "caf\xC3\xA9 \xFF token=\xC3\xA9x", "caf\xC3\xA9 \xFF token=[redacted]"},
  };
  for (const auto& c : cases) EXPECT_EQ(scrub_secrets(c.in), c.out) << c.name;
}

// A peer's error text of any length is scrubbed in time linear in its size:
// a backtracking engine overflowed the stack on some 40,000 characters.
TEST(ScrubSecrets, long_peer_texts_are_scrubbed_without_deep_recursion) {
  const std::string letters(400'000, 'a');
  EXPECT_EQ(scrub_secrets(letters), letters);
  // The 200,000 spaces between header name and value are kept; only the x gives way to the mark.
  const std::string spaced = "Authorization:" + std::string(200'000, ' ') + "x";
  EXPECT_EQ(scrub_secrets(spaced), "Authorization:" + std::string(200'000, ' ') + "[redacted]");
  std::string ats;
  // Each at sign starts a possible address with no colon after it, so the scrubber has 50,000
  // failed attempts to get past.
  for (int i = 0; i < 50'000; ++i) ats += "a.b@c.d";
  EXPECT_EQ(scrub_secrets(ats), ats);
  // The + 3 is the room for the mark that shows a cut.
  EXPECT_LE(stored_error_text(std::string(1'000'000, 'x') + "token=secret").size(),
            MAX_STORED_ERROR_CHARS + 3);
}

TEST(StoredErrorText, long_bodies_are_cut_on_a_character_boundary) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t size;
  };
  // In the last case the two bytes of the accented letter sit on either side of the limit. A cut
  // at the limit would split it, so the text falls back to MAX_STORED_ERROR_CHARS - 1 bytes plus
  // the mark.
  const Case cases[] = {
      {"short_text_as_is", "API error (500): boom", 21},
      {"long_ascii_cut_with_a_mark", std::string(5000, 'x'), MAX_STORED_ERROR_CHARS + 3},
      {"cut_steps_back_over_a_split_character", std::string(MAX_STORED_ERROR_CHARS - 1, 'x') + "\xC3\xA9tail",
       MAX_STORED_ERROR_CHARS - 1 + 3},
  };
  for (const auto& c : cases) EXPECT_EQ(stored_error_text(c.text).size(), c.size) << c.name;
  // A text far below the limit is scrubbed too, not only one that gets cut.
  EXPECT_EQ(stored_error_text("Authorization: Basic dXNlcjpzM2NyZXQ="), "Authorization: [redacted]");
}

}  // namespace
}  // namespace quillo::platform
