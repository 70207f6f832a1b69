/*
 * Checks the embedded files in two sets: a small fixture folder, whose originals are on disk to
 * compare with, and the real front end, whose contents vary from build to build. The fixture tests
 * can therefore expect exact paths, types, bytes and hash order. The front-end tests instead check
 * the set against itself: pages name only embedded assets, and stored hashes fit the decompressed
 * bytes. Both rely on decompress and sha256_base64, and a fixed digest at the end pins the latter
 * independently.
 */
#include "desktop/embed/assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "test_support.h"

namespace quillo::desktop {

// The small fixture folder of this suite, embedded by the same build step as the front end.
const EmbeddedFiles& fixture_files();

namespace {

const std::filesystem::path kFixtureRoot = QUILLO_TEST_EMBED_FIXTURE;

using quillo::testing::read_file;

TEST(EmbeddedFiles, every_file_round_trips_byte_for_byte_with_its_hash) {
  const auto& files = fixture_files();
  // Counting on disk catches a file the embedding left out, which the loop over the embedded list
  // could not notice.
  std::size_t on_disk = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kFixtureRoot)) {
    if (entry.is_regular_file()) ++on_disk;
  }
  EXPECT_EQ(files.files().size(), on_disk);
  // The fixed count keeps an empty folder from passing as 0 == 0; it changes when a fixture file
  // is added or removed.
  EXPECT_EQ(on_disk, 7u);
  for (const auto& file : files.files()) {
    auto bytes = decompress(file);
    ASSERT_TRUE(bytes) << file.path;
    EXPECT_EQ(bytes->size(), file.size);
    // Embedded paths begin with a slash. It is cut off because joining an absolute path with /
    // would discard kFixtureRoot.
    EXPECT_EQ(*bytes, read_file(kFixtureRoot / std::string(file.path.substr(1)))) << file.path;
    EXPECT_EQ(sha256_base64(*bytes), file.sha256) << file.path;
  }
}

TEST(EmbeddedFiles, files_are_found_by_path_with_their_type) {
  struct Case {
    const char* path;
    const char* mime;
  };
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/main-a1b2c3d4.js", "text/javascript; charset=utf-8"},
      {"/assets/main-0f1e2d3c.css", "text/css; charset=utf-8"},
      {"/icons/dot.png", "image/png"},
  };
  for (const auto& c : cases) {
    const EmbeddedFile* file = fixture_files().find(c.path);
    ASSERT_NE(file, nullptr) << c.path;
    EXPECT_EQ(file->mime, c.mime) << c.path;
  }
  // Lookup is exact: a missing leading slash, a folder, another letter case and an empty path all
  // give null.
  for (const char* path : {"index.html", "/assets/", "/missing.js", "/Index.html", ""})
    EXPECT_EQ(fixture_files().find(path), nullptr) << path;
}

TEST(EmbeddedFiles, stored_bytes_are_the_brotli_stream_as_embedded) {
  const EmbeddedFile& file = *fixture_files().find("/assets/shared-e5f6a7b8.js");
  EXPECT_EQ(kStoredEncoding, "br");
  EXPECT_EQ(file.stored().size(), file.compressed.size());
  // Equal addresses, not just equal sizes, show that stored() is a view of the embedded bytes and
  // makes no copy.
  EXPECT_EQ(static_cast<const void*>(file.stored().data()), static_cast<const void*>(file.compressed.data()));
  EXPECT_NE(file.stored(), "export const shared = \"shared\";\n");
  EXPECT_EQ(decompress(file).value_or(""), "export const shared = \"shared\";\n");
}

TEST(EmbeddedFiles, script_hashes_follow_the_pages_main_page_first) {
  auto hash_of = [](const char* path) {
    return "'sha256-" + sha256_base64(read_file(kFixtureRoot / path)) + "'";
  };
  // The vectors are compared in order, so the popover's own script must come after both the main
  // script and the shared one.
  std::vector<std::string> expected = {hash_of("assets/main-a1b2c3d4.js"),
                                       hash_of("assets/shared-e5f6a7b8.js"),
                                       hash_of("assets/popover-99aa88bb.js")};
  EXPECT_EQ(fixture_files().script_hashes(), expected);
}

// Holds for the placeholder pages and for a built front end alike.
TEST(EmbeddedFrontEnd, pages_and_what_they_name_are_embedded_and_intact) {
  const auto& files = frontend_files();
  for (const char* page : {"/index.html", "/popover.html"}) {
    const EmbeddedFile* file = files.find(page);
    ASSERT_NE(file, nullptr) << page;
    auto html = decompress(*file);
    ASSERT_TRUE(html) << page;
    // A name runs from "/assets/" up to the next quote, blank or ">", so src="/assets/a.js">
    // yields /assets/a.js. Searching on from at + 1 moves past the current match.
    for (auto at = html->find("/assets/"); at != std::string::npos; at = html->find("/assets/", at + 1)) {
      std::string name = html->substr(at, html->find_first_of("\"' >", at) - at);
      EXPECT_NE(files.find(name), nullptr) << page << " names " << name;
    }
  }
  for (const auto& file : files.files()) {
    auto bytes = decompress(file);
    ASSERT_TRUE(bytes) << file.path;
    EXPECT_EQ(sha256_base64(*bytes), file.sha256) << file.path;
  }
}

TEST(EmbeddedFrontEnd, script_hashes_list_each_module_main_page_first) {
  const auto& files = frontend_files();
  std::vector<std::string> expected;
  for (const auto& file : files.files()) {
    // Modules of equal content add the same hash once per file, so the size check below expects
    // repeats to be kept.
    if (file.path.ends_with(".js")) expected.push_back("'sha256-" + std::string(file.sha256) + "'");
  }
  auto hashes = files.script_hashes();
  ASSERT_EQ(hashes.size(), expected.size());
  std::sort(expected.begin(), expected.end());
  // Sorting is done on a copy because hashes.front() is still needed in its original order below.
  auto sorted = hashes;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, expected);
  // The first hash is the module the main page loads (modules of equal content share a hash).
  auto index = decompress(*files.find("/index.html"));
  ASSERT_TRUE(index);
  bool named_by_main_page = false;
  // Several files can carry the first hash, so one of them being named in the page is enough.
  for (const auto& file : files.files()) {
    if (file.path.ends_with(".js") && "'sha256-" + std::string(file.sha256) + "'" == hashes.front())
      named_by_main_page |= index->find(std::string(file.path.substr(1))) != std::string::npos;
  }
  EXPECT_TRUE(named_by_main_page) << hashes.front();
}

TEST(EmbeddedFrontEnd, a_damaged_stream_does_not_decompress) {
  const EmbeddedFile& real = *frontend_files().find("/index.html");
  EmbeddedFile shorter = real;
  // Only the copy's view is narrowed; the embedded data stays whole for the other tests.
  shorter.compressed = real.compressed.first(real.compressed.size() / 2);
  EXPECT_FALSE(decompress(shorter));
  EmbeddedFile wrong_size = real;
  // Here the stream is complete and only the declared size is one too large, so decompress must
  // compare the output length with it.
  wrong_size.size = real.size + 1;
  EXPECT_FALSE(decompress(wrong_size));
}

TEST(Sha256, matches_a_known_digest) {
  // SHA-256("abc"), standard Base64.
  EXPECT_EQ(sha256_base64("abc"), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

}  // namespace
}  // namespace quillo::desktop
