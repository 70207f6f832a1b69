/*
 * Builds what an update test needs: an installation folder, a tar.gz of it, a minisign key pair,
 * signatures and the release manifest. Keys must exist before sign_file, which signs a file on
 * disk, while tar_gz_of returns bytes and also leaves its archive on disk. A failed tar or
 * minisign run becomes a std::runtime_error.
 */
#include "update_package.h"

#include <sodium.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace quillo::testing {

// A file that cannot be opened reads as an empty string, just like an empty file; no error is
// raised.
std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// The parentheses make the redirections cover the whole command. Compare the result with 0 only:
// std::system gives a wait status, where exit code 1 reads as 256 on Linux.
int run_quietly(const std::string& command) {
  return std::system(("(" + command + ") >/dev/null 2>&1 </dev/null").c_str());
}

bool have_minisign() { return run_quietly("command -v minisign") == 0; }

void lay_out_installation(const std::filesystem::path& folder, const std::string& version,
                          const std::string& target, const std::string& program) {
  write_text(folder / "bin" / "quillo", program);
  ::chmod((folder / "bin" / "quillo").c_str(), 0755);
  write_text(folder / "lib" / "quillo" / "web-extensions" / "libquillo-web-extension.so", version);
  write_text(folder / "share" / "quillo" / "package.json",
             nlohmann::json{{"name", "quillo"}, {"version", version}, {"target", target}}.dump());
}

MinisignKeys make_minisign_keys(const std::filesystem::path& folder, const std::string& name) {
  MinisignKeys keys{folder / (name + ".pub"), folder / (name + ".key"), ""};
  std::filesystem::create_directories(folder);
  // -W makes a key without a password, so signing needs no prompt. Without -f minisign keeps
  // existing key files, so a second call with the same folder and name throws.
  if (run_quietly("minisign -G -W -p '" + keys.public_file.string() + "' -s '" + keys.secret_file.string() +
                  "'") != 0)
    throw std::runtime_error("minisign -G failed");
  std::string text = read_text(keys.public_file);
  std::string line = text.substr(text.find('\n') + 1);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  keys.public_key = line;
  return keys;
}

std::string sign_file(const MinisignKeys& keys, const std::filesystem::path& file) {
  const auto signature = std::filesystem::path(file.string() + ".minisig");
  if (run_quietly("minisign -S -s '" + keys.secret_file.string() + "' -m '" + file.string() + "' -x '" +
                  signature.string() + "' -t 'quillo update'") != 0)
    throw std::runtime_error("minisign -S failed");
  std::string text = read_text(signature);
  // The length counts sodium's closing NUL: 3 bytes need 4 characters and the NUL, so 5, and
  // pop_back leaves 4.
  std::string out(sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

std::string tar_gz_of(const std::filesystem::path& folder) {
  // Beside the folder, not in it, so tar does not pack its own output.
  const auto archive = std::filesystem::path(folder.string() + ".tar.gz");
  if (run_quietly("tar -czf '" + archive.string() + "' -C '" + folder.string() + "' .") != 0)
    throw std::runtime_error("tar failed");
  return read_text(archive);
}

std::string manifest_json(const std::string& version,
                          const std::map<std::string, std::pair<std::string, std::string>>& platforms,
                          const std::string& notes) {
  // An object from the start, so that an empty map gives {} and not null.
  nlohmann::json entries = nlohmann::json::object();
  for (const auto& [target, entry] : platforms)
    entries[target] = {{"url", entry.first}, {"signature", entry.second}};
  return nlohmann::json{
      {"version", version}, {"notes", notes}, {"pub_date", "2026-12-01T00:00:00Z"}, {"platforms", entries}}
      .dump();
}

}  // namespace quillo::testing
