#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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
  download,  // the package download broke off or was larger than allowed
  busy,      // another installation is running
  install,   // unpacking or switching to the new version failed
  unknown_offer,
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

// Streams a package's body: `on_start` once with the announced length (if
// any), then `on_chunk` per piece; a false from `on_chunk` aborts. More than
// `max_bytes`, announced or received, is an error of kind download.
using PackageDownload = std::function<std::expected<void, UpdateError>(
    const std::string& url, std::uint64_t max_bytes,
    const std::function<void(std::optional<std::uint64_t>)>& on_start,
    const std::function<bool(std::string_view)>& on_chunk)>;

// A public key and a signature file read for checking, so that a package can
// be checked from its BLAKE2b-512 digest, computed while it streams in.
struct MinisignCheck {
  bool prehashed = true;
  std::array<unsigned char, 32> public_key{};
  std::array<unsigned char, 64> signature{};
  std::array<unsigned char, 64> global_signature{};
  std::string trusted_comment;
};
std::expected<MinisignCheck, UpdateError> read_minisign(std::string_view public_key,
                                                        std::string_view signature);
// `message` is the package itself, or its BLAKE2b-512 digest when prehashed.
std::expected<void, UpdateError> verify_minisign(const MinisignCheck& check, std::string_view message);

// Fetches the manifest from the first endpoint and answers the offer when it
// names a newer version than `current`, else none.
std::expected<std::optional<UpdateOffer>, UpdateError> check_for_update(const nlohmann::json& settings,
                                                                        const SemVer& current,
                                                                        const UpdateFetch& fetch);

// The offer as the page receives it.
nlohmann::json to_json(const UpdateOffer& offer, std::string_view current_version);

// Where an installation step has got to (for progress and for tests that end
// the process at each one).
enum class InstallStep { downloading, downloaded, unpacking, unpacked, switched };
std::string_view to_string(InstallStep step);

// Unpacks a package (a gzip-compressed tar of plain files and folders) read
// from `package_fd` into the existing folder `target`, each file flushed.
// Links, devices and paths leaving `target` are refused, and so is more than
// `max_bytes` unpacked: the signature says who made the package, not that it
// is harmless to unpack anywhere.
std::expected<void, UpdateError> unpack_package(int package_fd, const std::filesystem::path& target,
                                                std::uint64_t max_bytes,
                                                const std::function<void(InstallStep)>& on_step = nullptr);

// The package's progress as the page's channel receives it.
using InstallProgress = std::function<void(const nlohmann::json& message)>;

struct UpdaterOptions {
  nlohmann::json settings = nlohmann::json::object();  // {"endpoints": [URL], "pubkey": KEY}
  std::string current_version;
  // The folder of the running version (it holds bin/quillo); empty: the one
  // of this program's executable when the updater is made.
  std::filesystem::path installation;
  UpdateFetch fetch;         // null: over the network
  PackageDownload download;  // null: over the network
  std::uint64_t max_package_bytes = 256ULL * 1024 * 1024;
  std::function<void(InstallStep)> on_step;  // null: nothing
};

// The updater plugin: checks the manifest, downloads and checks the package,
// unpacks it beside the running version and switches to it.
//
// The installation folder INSTALL is replaced whole: the package is unpacked
// into INSTALL's sibling ".NAME.staged", which is then exchanged with INSTALL in
// one rename (renameat2 RENAME_EXCHANGE), so INSTALL always holds one complete
// version. The previous version stays as ".NAME.previous" until the next start
// of the program removes it (remove_leftovers). One installation at a time:
// an in-process flag and a lock file beside INSTALL (other processes).
//
// Thread-safe; the network and disk work runs on the caller's thread.
class Updater {
 public:
  explicit Updater(UpdaterOptions options);

  // The offer for a newer version (with its resource id `rid`), else null.
  std::expected<nlohmann::json, UpdateError> check();
  // Downloads the offer's package and checks its signature; keeps it for install.
  std::expected<void, UpdateError> download(std::uint64_t rid, const InstallProgress& progress);
  // Unpacks a downloaded package and switches to it.
  std::expected<void, UpdateError> install(std::uint64_t rid);
  std::expected<void, UpdateError> download_and_install(std::uint64_t rid, const InstallProgress& progress);
  // Forgets an offer; false when no offer has this id.
  bool close(std::uint64_t rid);

  // The program to start on restart once a new version was installed.
  std::optional<std::filesystem::path> installed_program() const;
  // Removes what an earlier installation left (the previous version, a
  // half-unpacked or downloaded package); the running version has started.
  void remove_leftovers();
  // The installation folder, or why this program cannot be updated in place.
  std::expected<std::filesystem::path, UpdateError> installation() const;

 private:
  struct Offer;
  std::shared_ptr<Offer> offer(std::uint64_t rid) const;
  // Runs `step` on the offer with the installation's locks held.
  std::expected<void, UpdateError> locked(
      std::uint64_t rid,
      const std::function<std::expected<void, UpdateError>(Offer&, const std::filesystem::path&)>& step);
  std::expected<void, UpdateError> download_locked(Offer& offer, const std::filesystem::path& install,
                                                   const InstallProgress& progress);
  std::expected<void, UpdateError> install_locked(Offer& offer, const std::filesystem::path& install);

  UpdaterOptions options_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<Offer>> offers_;
  std::uint64_t next_rid_;
  std::optional<std::filesystem::path> installed_;
  std::mutex install_mutex_;  // held for a whole download or installation
};

}  // namespace quillo::desktop
