// Error texts from Jira and the backend: cut, then scrubbed of secrets.
#include "fuzz_check.h"
#include "platform/diagnostics.h"
#include "platform/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillo;
  const std::string_view text = fuzz::as_text(data, size);

  const std::string cut = platform::cut_error_text(text);
  fuzz::check(cut.size() <= platform::MAX_STORED_ERROR_CHARS + std::string_view("…").size(),
              "a cut text is no longer than the stored size");
  if (text.size() <= platform::MAX_STORED_ERROR_CHARS) fuzz::check(cut == text, "a short text is kept whole");
  if (platform::is_valid_utf8(text)) fuzz::check(platform::is_valid_utf8(cut), "a cut never splits a letter");

  const std::string stored = platform::stored_error_text(text);
  fuzz::check(stored.size() <= platform::MAX_STORED_ERROR_CHARS + std::string_view("…").size(),
              "a stored error text is no longer than the stored size");

  // The whole text too: the scrubber takes time linear in it.
  (void)platform::scrub_secrets(text);

  // Scrubbing what is already scrubbed changes nothing more.
  const std::string once = platform::scrub_secrets(cut);
  fuzz::check(platform::scrub_secrets(once) == once, "scrubbing is idempotent");
  return 0;
}
