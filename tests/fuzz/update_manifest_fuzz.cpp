// The update server's manifest, as the updater reads it and answers the page.
#include <nlohmann/json.hpp>

#include "desktop/updater.h"
#include "fuzz_check.h"
#include "platform/json_parse.h"
#include "platform/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillo;
  const std::string body(fuzz::as_text(data, size));
  desktop::UpdaterOptions options;
  options.settings = {{"endpoints", {"https://updates.invalid/latest.json"}}, {"pubkey", ""}};
  options.current_version = "0.1.0";
  options.installation = "/nonexistent/quillo";
  options.fetch = [&](const std::string&) -> std::expected<std::string, desktop::UpdateError> {
    return body;
  };
  options.download = [](const std::string&, std::uint64_t, const auto&,
                        const auto&) -> std::expected<void, desktop::UpdateError> {
    return std::unexpected(desktop::UpdateError{desktop::UpdateErrorKind::network, "offline"});
  };
  desktop::Updater updater(std::move(options));
  auto offer = updater.check();
  if (!offer) {
    fuzz::check(
        platform::is_valid_utf8(platform::json_text(nlohmann::json(desktop::to_string(offer.error())))),
        "an update error is answered as text");
    return 0;
  }
  // The answer reaches the page through a plain dump: a manifest read
  // strictly holds only text, so it cannot throw.
  const std::string answer = offer->dump();
  fuzz::check(!answer.empty(), "the offer is serialised");
  if (!offer->is_null()) {
    fuzz::check(offer->contains("rid"), "an offer has a resource id");
    updater.close(offer->at("rid").get<std::uint64_t>());
  }
  return 0;
}
