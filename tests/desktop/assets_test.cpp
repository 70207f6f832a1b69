#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop/embed/assets.h"

namespace quillo::desktop {
namespace {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(EmbeddedFrontEnd, every_file_round_trips_byte_for_byte_with_its_hash) {
  const std::filesystem::path root = QUILLO_TEST_FRONTEND_ROOT;
  const auto& files = frontend_files();
  ASSERT_NE(files.find("/index.html"), nullptr);
  ASSERT_NE(files.find("/popover.html"), nullptr);
  std::size_t on_disk = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) ++on_disk;
  }
  EXPECT_EQ(files.files().size(), on_disk);
  for (const auto& file : files.files()) {
    auto bytes = decompress(file);
    ASSERT_TRUE(bytes) << file.path;
    EXPECT_EQ(bytes->size(), file.size);
    EXPECT_EQ(*bytes, read_file(root / std::string(file.path.substr(1)))) << file.path;
    EXPECT_EQ(sha256_base64(*bytes), file.sha256) << file.path;
  }
}

TEST(EmbeddedFrontEnd, script_hashes_list_each_module_main_page_first) {
  const auto& files = frontend_files();
  std::vector<std::string> expected;
  for (const auto& file : files.files()) {
    if (file.path.ends_with(".js")) expected.push_back("'sha256-" + std::string(file.sha256) + "'");
  }
  auto hashes = files.script_hashes();
  ASSERT_EQ(hashes.size(), expected.size());
  std::sort(expected.begin(), expected.end());
  auto sorted = hashes;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, expected);
  // The first hash is the module the main page loads.
  auto index = decompress(*files.find("/index.html"));
  ASSERT_TRUE(index);
  for (const auto& file : files.files()) {
    if (!file.path.ends_with(".js")) continue;
    if ("'sha256-" + std::string(file.sha256) + "'" == hashes.front()) {
      EXPECT_NE(index->find(std::string(file.path.substr(1))), std::string::npos) << file.path;
    }
  }
}

TEST(EmbeddedFrontEnd, a_damaged_stream_does_not_decompress) {
  const EmbeddedFile& real = *frontend_files().find("/index.html");
  EmbeddedFile shorter = real;
  shorter.compressed = real.compressed.first(real.compressed.size() / 2);
  EXPECT_FALSE(decompress(shorter));
  EmbeddedFile wrong_size = real;
  wrong_size.size = real.size + 1;
  EXPECT_FALSE(decompress(wrong_size));
}

TEST(Sha256, matches_a_known_digest) {
  // SHA-256("abc"), standard Base64.
  EXPECT_EQ(sha256_base64("abc"), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

}  // namespace
}  // namespace quillo::desktop
