#pragma once

// Update packages, keys and signatures for tests and benchmarks: the packages are real
// gzip-compressed tars, the keys and signatures come from the minisign program.

#include <filesystem>
#include <map>
#include <string>

namespace quillo::testing {

std::string read_text(const std::filesystem::path& file);
void write_text(const std::filesystem::path& file, const std::string& text);
// Runs a shell command quietly; answers its exit status.
int run_quietly(const std::string& command);
bool have_minisign();

// A folder laid out as an installation: bin/quillo (`program` bytes,
// executable) and share/quillo/package.json.
void lay_out_installation(const std::filesystem::path& folder, const std::string& version,
                          const std::string& target, const std::string& program);

// A key pair made by `minisign -G` in `folder`.
struct MinisignKeys {
  std::filesystem::path public_file, secret_file;
  std::string public_key;  // the key's Base64 line, as the build setting holds it
};
MinisignKeys make_minisign_keys(const std::filesystem::path& folder, const std::string& name = "update");
// `minisign -S` of `file`; answers the signature file's text in Base64, as a
// release manifest carries it.
std::string sign_file(const MinisignKeys& keys, const std::filesystem::path& file);

// The bytes of a tar.gz of `folder`'s contents.
std::string tar_gz_of(const std::filesystem::path& folder);

// The release manifest offering `version`, with its platform entries
// (target -> {url, signature}).
std::string manifest_json(const std::string& version,
                          const std::map<std::string, std::pair<std::string, std::string>>& platforms,
                          const std::string& notes = "Faster sync.\nFewer clicks.");

}  // namespace quillo::testing
