// The update package's signature: a public key, a signature file and the
// signed bytes, in one input separated by "\n--\n".
#include <sodium.h>

#include <array>

#include "desktop/updater.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillo;
  const auto [key, signature, message] = fuzz::split_pieces<3>(fuzz::as_text(data, size)).at;
  auto whole = desktop::verify_minisign(key, signature, message);
  auto read = desktop::read_minisign(key, signature);
  fuzz::check(read.has_value() || !whole.has_value(),
              "nothing checks out against an unreadable key or signature");
  if (read) {
    // The streamed check (over the digest when prehashed) agrees with the whole one.
    std::expected<void, desktop::UpdateError> streamed;
    if (read->prehashed) {
      std::array<unsigned char, 64> digest{};
      crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), nullptr, 0);
      streamed = desktop::verify_minisign(
          *read, std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
    } else {
      streamed = desktop::verify_minisign(*read, message);
    }
    fuzz::check(streamed.has_value() == whole.has_value(), "the streamed and the whole check agree");
  }
  if (!whole) fuzz::check(!desktop::to_string(whole.error()).empty(), "a refusal says why");
  return 0;
}
