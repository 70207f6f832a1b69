/*
 * Finds embedded files by exact path, unpacks their Brotli bytes and hashes content for the tables
 * and script hashes. A table holds only a span, so the array behind it must outlive both the table
 * and the pointers find() returns.
 */
#include "desktop/embed/assets.h"

#include <brotli/decode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace quillo::desktop {

EmbeddedFiles::EmbeddedFiles(std::span<const EmbeddedFile> files, std::vector<std::string> script_hashes)
    : files_(files), script_hashes_(std::move(script_hashes)) {}

const EmbeddedFile* EmbeddedFiles::find(std::string_view path) const {
  for (const auto& f : files_) {
    if (f.path == path) return &f;
  }
  return nullptr;
}

std::expected<std::string, std::string> decompress(const EmbeddedFile& file) {
  std::string out(file.size, '\0');
  std::size_t out_size = out.size();
  // One extra byte of room would hide a stored stream longer than recorded.
  auto result = BrotliDecoderDecompress(file.compressed.size(), file.compressed.data(), &out_size,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != file.size)
    return std::unexpected("embedded file does not decompress: " + std::string(file.path));
  return out;
}

std::string sha256_base64(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // Base64 turns each group of 3 bytes, the last one padded, into 4 characters: 32 digest bytes
  // make 11 groups, so 44 characters. EVP_EncodeBlock also writes a NUL, which falls on the
  // string's own terminator.
  std::string out(4 * ((SHA256_DIGEST_LENGTH + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, SHA256_DIGEST_LENGTH);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace quillo::desktop
