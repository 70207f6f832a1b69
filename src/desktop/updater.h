#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/app_context.h"

namespace quillo::desktop {

enum class UpdateErrorKind {
  network,    // the update server cannot be reached
  status,     // it answered with an error status
  format,     // the manifest is not one we can read
  signature,  // the package's signature does not check out against our key
  unsupported,
};

struct UpdateError {
  UpdateErrorKind kind;
  std::string detail;
};

std::string to_string(const UpdateError& error);

// The release manifest's offer for one platform.
struct UpdateOffer {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;
  nlohmann::json raw;
};

// The manifest's entry for `target` ("linux-x86_64"), or its top-level url and
// signature when it has no platforms table.
std::expected<UpdateOffer, UpdateError> parse_manifest(const nlohmann::json& manifest,
                                                       std::string_view target);

// The target this program asks the manifest for: "{os}-{arch}".
std::string update_target();

// Checks a minisign signature (Ed25519, plain or over the BLAKE2b-512 prehash)
// and its trusted comment against a public key given as Base64 text.
// `signature` is the signature file's text, or that text in Base64.
std::expected<void, UpdateError> verify_minisign(std::string_view public_key, std::string_view signature,
                                                 std::string_view data);

// Fetches a URL's body.
using UpdateFetch = std::function<std::expected<std::string, UpdateError>(const std::string& url)>;

// Fetches the manifest from the first endpoint and answers the offer when it
// names a newer version than `current`, else none.
std::expected<std::optional<UpdateOffer>, UpdateError> check_for_update(const nlohmann::json& settings,
                                                                        const SemVer& current,
                                                                        const UpdateFetch& fetch);

// The offer as the page receives it.
nlohmann::json to_json(const UpdateOffer& offer, std::string_view current_version);

}  // namespace quillo::desktop
