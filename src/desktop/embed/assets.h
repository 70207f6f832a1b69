#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillo::desktop {

// One file embedded in the program at build time, stored Brotli-compressed.
// Readers find it by path (EmbeddedFiles::find), send the stored bytes as they are
// to a peer that takes Brotli (stored(), encoding kStoredEncoding), or decompress
// them on demand (decompress()); sha256 names the content whichever way it travels.
struct EmbeddedFile {
  std::string_view path;  // "/index.html", "/assets/main-1a2b3c4d.js"
  std::string_view mime;
  std::span<const std::uint8_t> compressed;
  std::size_t size = 0;     // bytes once decompressed
  std::string_view sha256;  // standard Base64 of the SHA-256 of the decompressed bytes

  // The bytes as stored: one Brotli stream.
  std::string_view stored() const {
    return {reinterpret_cast<const char*>(compressed.data()), compressed.size()};
  }
};

// The content coding of EmbeddedFile::stored(), as HTTP names it.
inline constexpr std::string_view kStoredEncoding = "br";

// A table of embedded files, keyed by path.
class EmbeddedFiles {
 public:
  EmbeddedFiles(std::span<const EmbeddedFile> files, std::vector<std::string> script_hashes);

  std::span<const EmbeddedFile> files() const { return files_; }
  const EmbeddedFile* find(std::string_view path) const;
  // "'sha256-{Base64}'" of each module script, main module first, then the
  // chunks the pages share, then the popover's module.
  const std::vector<std::string>& script_hashes() const { return script_hashes_; }

 private:
  std::span<const EmbeddedFile> files_;
  std::vector<std::string> script_hashes_;
};

// The file's bytes as built; an error when the stored data does not decompress
// to exactly the recorded size.
std::expected<std::string, std::string> decompress(const EmbeddedFile& file);

// The web front end's files (frontend/dist, or the placeholder pages).
const EmbeddedFiles& frontend_files();
// The application configuration files of config/.
const EmbeddedFiles& config_files();

// Standard Base64 of the SHA-256 of these bytes.
std::string sha256_base64(std::string_view bytes);

}  // namespace quillo::desktop
