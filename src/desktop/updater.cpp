/*
 * Decides whether a newer version is offered and whether a package carries a valid minisign
 * signature. check_for_update() fetches the manifest through the function it is given, has
 * parse_manifest() pick the entry for this platform, and compares versions. The signature work
 * comes in two stages: read_minisign() parses and matches key and signature before there is any
 * data, and verify_minisign() then checks the data against the result. The first stage must come
 * first, as it also initialises the crypto library. Nothing is stored between calls; failures
 * travel back as an UpdateError, which to_string() turns into a message.
 */
#include "desktop/updater.h"

#include <sodium.h>

#include <vector>

#include "platform/json_parse.h"
#include "platform/text.h"

namespace quillo::desktop {

std::string to_string(const UpdateError& error) {
  std::string kind;
  switch (error.kind) {
    case UpdateErrorKind::network:
      kind = "update server unreachable";
      break;
    case UpdateErrorKind::status:
      kind = "update server error";
      break;
    case UpdateErrorKind::format:
      kind = "invalid update manifest";
      break;
    case UpdateErrorKind::signature:
      kind = "update signature check failed";
      break;
    case UpdateErrorKind::unsupported:
      kind = "updates are not supported here";
      break;
    case UpdateErrorKind::download:
      kind = "update download failed";
      break;
    case UpdateErrorKind::busy:
      kind = "an update is already being installed";
      break;
    case UpdateErrorKind::install:
      kind = "update installation failed";
      break;
    case UpdateErrorKind::unknown_offer:
      kind = "no such update offer";
      break;
  }
  // The detail follows a colon when there is one: "an update is already being installed: an update
  // waits for the restart". Without a detail the kind stands alone.
  return error.detail.empty() ? kind : kind + ": " + error.detail;
}

namespace {

UpdateError format_error(std::string detail) {
  return UpdateError{UpdateErrorKind::format, std::move(detail)};
}
UpdateError signature_error(std::string detail) {
  return UpdateError{UpdateErrorKind::signature, std::move(detail)};
}

std::optional<std::vector<unsigned char>> base64_decode(std::string_view text) {
  // The decoder must not be handed the null buffer of an empty vector; an empty
  // text holds no key or signature anyway.
  if (text.empty()) return std::nullopt;
  // Decoded data is shorter than its text, so the text's length is always room enough: 56
  // characters give 42 bytes.
  std::vector<unsigned char> out(text.size());
  std::size_t len = 0;
  // Spaces and line breaks are skipped. With no end pointer passed, any other trailing character
  // makes the call fail instead of being left over.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(platform::trim_ascii_space(text.substr(start, end - start)));
    // Blank lines are dropped, so the positions callers use count only lines with content.
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace

// Accepts two shapes: one with a "platforms" object keyed by target, and a flat one with the url
// and signature at the top level.
std::expected<UpdateOffer, UpdateError> parse_manifest(const nlohmann::json& manifest,
                                                       std::string_view target) {
  if (!manifest.is_object()) return std::unexpected(format_error("not a JSON object"));
  UpdateOffer offer;
  offer.raw = manifest;
  auto text = [&](const nlohmann::json& j, const char* key) -> std::optional<std::string> {
    auto it = j.find(key);
    // A value of the wrong type is treated like a missing one. That is an error for the version,
    // url and signature, while notes and date become empty.
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto version = text(manifest, "version");
  if (!version) return std::unexpected(format_error("missing `version`"));
  offer.version = *version;
  offer.notes = text(manifest, "notes").value_or("");
  offer.pub_date = text(manifest, "pub_date").value_or("");
  // Once "platforms" exists the entry must come from it; a url at the top level is then not used
  // as a fallback.
  const nlohmann::json* entry = &manifest;
  if (auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
    if (!platforms->is_object()) return std::unexpected(format_error("`platforms` is not an object"));
    auto it = platforms->find(std::string(target));
    if (it == platforms->end() || !it->is_object())
      return std::unexpected(format_error("no package for " + std::string(target)));
    entry = &*it;
  }
  auto url = text(*entry, "url");
  auto signature = text(*entry, "signature");
  if (!url || !signature) return std::unexpected(format_error("missing `url` or `signature`"));
  offer.url = *url;
  offer.signature = *signature;
  return offer;
}

// The same text is the manifest key for this platform and the "target" that check_unpacked()
// expects in the package, so the two have to agree.
std::string update_target() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

// Splits key and signature into their parts and refuses a pair that cannot belong together. No
// package data is needed, so a bad setup shows up before a download.
std::expected<MinisignCheck, UpdateError> read_minisign(std::string_view public_key,
                                                        std::string_view signature) {
  if (sodium_init() < 0) return std::unexpected(signature_error("no crypto library"));
  if (platform::trim_ascii_space(public_key).empty()) return std::unexpected(signature_error("no key"));
  if (platform::trim_ascii_space(signature).empty()) return std::unexpected(signature_error("bad signature"));
  // The key is its Base64 line, or the whole key file (comment line and key line) in Base64.
  auto key = base64_decode(platform::trim_ascii_space(public_key));
  // A decoded key has 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key. Any
  // other size is tried as a whole key file, and if that does not fit either, the size test below
  // refuses it.
  if (key && key->size() != 42) {
    std::string file(key->begin(), key->end());
    auto lines = lines_of(file);
    if (lines.size() >= 2 && lines[0].starts_with("untrusted comment:")) key = base64_decode(lines[1]);
  }
  if (!key || key->size() != 42 || (*key)[0] != 'E' || (*key)[1] != 'd')
    return std::unexpected(signature_error("the public key is not a minisign Ed25519 key"));

  std::string sig_text(signature);
  // The signature may be given as plain text or as that text in Base64. The comment's words cannot
  // appear in Base64, which has no spaces or colons, so they tell the two apart.
  if (sig_text.find("untrusted comment:") == std::string::npos) {
    auto decoded = base64_decode(platform::trim_ascii_space(signature));
    if (!decoded) return std::unexpected(signature_error("the signature is not readable"));
    sig_text.assign(decoded->begin(), decoded->end());
  }
  auto lines = lines_of(sig_text);
  // The four lines are a comment, the signature, the trusted comment and the signature over that
  // comment.
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") ||
      !lines[2].starts_with("trusted comment: "))
    return std::unexpected(signature_error("the signature is not a minisign signature"));
  auto sig = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  // The first has 74 bytes: 2 for the algorithm, 8 for the key id and 64 for the signature. The
  // second is a bare 64-byte signature.
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES)
    return std::unexpected(signature_error("the signature is not a minisign signature"));
  MinisignCheck check;
  // "Ed" signs the file itself and "ED" its BLAKE2b hash; this decides what has to be passed to
  // verify_minisign().
  if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
    check.prehashed = false;
  } else if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
    check.prehashed = true;
  } else {
    return std::unexpected(signature_error("unknown signature algorithm"));
  }
  // Bytes 2 to 9 are the key id on both sides. Comparing them gives a clear message for a wrong
  // key, but proves nothing by itself; the proof is the later verification.
  if (!std::equal(sig->begin() + 2, sig->begin() + 10, key->begin() + 2))
    return std::unexpected(signature_error("signed with another key"));
  std::copy(key->begin() + 10, key->end(), check.public_key.begin());
  std::copy(sig->begin() + 10, sig->end(), check.signature.begin());
  std::copy(global->begin(), global->end(), check.global_signature.begin());
  check.trusted_comment = lines[2].substr(std::string_view("trusted comment: ").size());
  return check;
}

// MESSAGE must be the 64-byte digest when check.prehashed is set and the whole file otherwise. The
// function cannot tell them apart, and the wrong one fails like a damaged package.
std::expected<void, UpdateError> verify_minisign(const MinisignCheck& check, std::string_view message) {
  if (crypto_sign_verify_detached(check.signature.data(),
                                  reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                  check.public_key.data()) != 0)
    return std::unexpected(signature_error("the package does not match its signature"));
  // The trusted comment is signed together with the signature.
  std::vector<unsigned char> signed_comment(check.signature.begin(), check.signature.end());
  // The signed bytes are the 64 signature bytes followed directly by the comment without its
  // prefix, so a comment cannot be moved to another signature.
  signed_comment.insert(signed_comment.end(), check.trusted_comment.begin(), check.trusted_comment.end());
  if (crypto_sign_verify_detached(check.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                  check.public_key.data()) != 0)
    return std::unexpected(signature_error("the trusted comment does not match its signature"));
  return {};
}

std::expected<void, UpdateError> verify_minisign(std::string_view public_key, std::string_view signature,
                                                 std::string_view data) {
  auto check = read_minisign(public_key, signature);
  if (!check) return std::unexpected(check.error());
  if (!check->prehashed) return verify_minisign(*check, data);
  // The hash has the full 64-byte length and no key, just as the streaming hash in the package
  // download; another length would give a different digest.
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(data.data()),
                     data.size(), nullptr, 0);
  return verify_minisign(*check,
                         std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::expected<std::optional<UpdateOffer>, UpdateError> check_for_update(const nlohmann::json& settings,
                                                                        const SemVer& current,
                                                                        const UpdateFetch& fetch) {
  auto endpoints = settings.find("endpoints");
  if (endpoints == settings.end() || !endpoints->is_array() || endpoints->empty() ||
      !(*endpoints)[0].is_string())
    return std::optional<UpdateOffer>();  // no update server: never a newer version
  // Only the first endpoint is asked; later entries are not tried when it fails.
  auto body = fetch((*endpoints)[0].get<std::string>());
  if (!body) return std::unexpected(body.error());
  auto manifest = platform::parse_json<nlohmann::json>(*body);
  if (!manifest) return std::unexpected(format_error(platform::to_string(manifest.error())));
  auto offer = parse_manifest(*manifest, update_target());
  if (!offer) return std::unexpected(offer.error());
  // A view into the offer's own text, so it must not be used once the offer is moved out at the
  // end.
  std::string_view v = offer->version;
  if (v.starts_with('v')) v.remove_prefix(1);
  auto offered = parse_semver(v);
  if (!offered) return std::unexpected(format_error("version `" + offer->version + "` does not parse"));
  // A pre-release orders before its release.
  auto rank = [](const SemVer& s) { return std::make_tuple(s.major, s.minor, s.patch, s.pre.empty()); };
  // Two pre-releases of the same version have equal ranks, so their tags decide: beta is newer
  // than alpha. An equal tag is not newer.
  bool newer = rank(*offered) > rank(current) || (rank(*offered) == rank(current) && !offered->pre.empty() &&
                                                  !current.pre.empty() && offered->pre > current.pre);
  // The same or an older version is a normal result without an offer, not an error.
  if (!newer) return std::optional<UpdateOffer>();
  return std::optional<UpdateOffer>(std::move(*offer));
}

// The date and body are empty strings when the manifest has none. Updater::check() adds the "rid"
// to this object.
nlohmann::json to_json(const UpdateOffer& offer, std::string_view current_version) {
  return nlohmann::json{{"currentVersion", current_version},
                        {"version", offer.version},
                        {"date", offer.pub_date},
                        {"body", offer.notes},
                        {"rawJson", offer.raw}};
}

}  // namespace quillo::desktop
