// Links handed over by a later start of the program: what is kept must be
// answerable as text for as long as it stays current.
#include <nlohmann/json.hpp>

#include "desktop/deep_link.h"
#include "fuzz_check.h"
#include "platform/json_parse.h"
#include "platform/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillo;
  const std::string_view text = fuzz::as_text(data, size);
  desktop::DeepLinks links;
  const bool kept = links.open(text);
  fuzz::check(kept == desktop::is_deep_link(text), "a link is kept exactly when it is one");
  const auto current = links.current();
  fuzz::check(current.size() == (kept ? 1U : 0U), "one current link after a kept one");
  if (kept) {
    fuzz::check(platform::is_valid_utf8(current.front()), "a kept link is text");
    // The plugin's answer, serialised as a plain dump would: it must not throw.
    const std::string answer = nlohmann::json(current).dump();
    fuzz::check(!answer.empty(), "the answer is serialised");
  }
  // Every answer goes out through the replacing serialiser, whatever it holds.
  const std::string any = platform::json_text(nlohmann::json(std::string(text)));
  fuzz::check(platform::is_valid_utf8(any), "an answer is always valid text");
  return 0;
}
