/*
 * Follows a download's way to disk in three steps: finding the user's download folder, reducing a
 * suggested name to a plain file name, and reserving a free file under that name. The home and
 * configuration folders are passed in as arguments, so temporary folders can stand for them. A
 * reservation creates the file at once, which is what keeps later or simultaneous downloads off
 * the same name.
 */
#include "desktop/download_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "test_support.h"

namespace quillo::desktop {
namespace {

using quillo::testing::TempDir;

// Creates the parent folders first, since a stream does not, and replaces earlier content. The
// temporary stream closes at the end of its statement, so the text is on file before the code
// under test reads it.
void write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(DownloadFolder, follows_user_dirs_else_downloads_in_home) {
  struct Case {
    const char* name;
    const char* dirs;      // the content of user-dirs.dirs, or nullptr for no file
    std::string expected;  // relative to the home folder, or absolute
  };
  // $HOME/ is replaced by the home folder and the rest is unescaped, so \"files\" inside the
  // quotes becomes "files". A value that cannot be used falls back to Downloads and is not
  // reported as an error.
  const std::vector<Case> cases = {
      {"no file", nullptr, "Downloads"},
      {"relative to home", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Stažené\"\n",
       "Stažené"},
      {"absolute", "XDG_DOWNLOAD_DIR=\"/srv/dl\"\n", "/srv/dl"},
      {"escaped quote", "XDG_DOWNLOAD_DIR=\"$HOME/My \\\"files\\\"\"\n", "My \"files\""},
      {"comment and blank lines", "# XDG_DOWNLOAD_DIR=\"$HOME/no\"\n\n  XDG_DOWNLOAD_DIR=\"$HOME/yes\"\n",
       "yes"},
      {"the home folder itself means unset", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "Downloads"},
      {"a relative path is ignored", "XDG_DOWNLOAD_DIR=\"dl\"\n", "Downloads"},
      {"an unclosed quote is ignored", "XDG_DOWNLOAD_DIR=\"$HOME/dl\n", "Downloads"},
      {"the last line wins", "XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", "b"},
  };
  for (const auto& c : cases) {
    // Each case gets a new home, so the case without a file cannot find one left by another.
    TempDir home;
    if (c.dirs) write(home.path() / ".config" / "user-dirs.dirs", c.dirs);
    auto expected =
        c.expected.starts_with("/") ? std::filesystem::path(c.expected) : home.path() / c.expected;
    EXPECT_EQ(user_download_folder(home.path(), std::nullopt), expected) << c.name;
  }
}

TEST(DownloadFolder, reads_user_dirs_from_the_configured_config_home) {
  TempDir home;
  TempDir config;
  write(home.path() / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/default\"\n");
  write(config.path() / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/configured\"\n");
  // $HOME still means the home folder, even when the file itself lies in another configuration
  // folder.
  EXPECT_EQ(user_download_folder(home.path(), config.path()), home.path() / "configured");
  // A relative configuration folder is ignored, and .config in the home folder is read instead.
  EXPECT_EQ(user_download_folder(home.path(), std::filesystem::path("relative")), home.path() / "default");
}

TEST(DownloadName, keeps_only_a_safe_basename) {
  struct Case {
    const char* suggested;
    const char* expected;
  };
  // Both kinds of slash separate folders, and unwanted characters are removed, not replaced.
  // "../../.bashrc" leaves ".bashrc", then loses its leading dot; "dir/" leaves nothing and
  // becomes "download".
  const std::vector<Case> cases = {
      {"Dod_Rurav_Team1_05_2025.xlsx", "Dod_Rurav_Team1_05_2025.xlsx"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\evil.xlsx", "evil.xlsx"},
      {"a:b*c?d\"e<f>g|h.xlsx", "abcdefgh.xlsx"},
      {"line\nbreak\t.xlsx", "linebreak.xlsx"},
      {"  ..hidden.xlsx  ", "hidden.xlsx"},
      {"Stažené výkazy.xlsx", "Stažené výkazy.xlsx"},
      {"", "download"},
      {"..", "download"},
      {"dir/", "download"},
      {"|||", "download"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_download_name(c.suggested), c.expected) << c.suggested;
}

TEST(DownloadName, a_long_name_keeps_its_extension_within_the_limit) {
  std::string stem;
  // The full name is 400 + 5 = 405 bytes. With 240 allowed, 235 remain for the stem, an odd
  // number, so a cut by bytes alone would split a two-byte character.
  for (int i = 0; i < 200; ++i) stem += "ž";  // two bytes each
  auto name = safe_download_name(stem + ".xlsx");
  EXPECT_LE(name.size(), 240u);
  EXPECT_TRUE(name.ends_with("ž.xlsx")) << name;  // never cut inside a character
}

TEST(DownloadReserve, never_replaces_an_existing_file) {
  TempDir dir;
  auto folder = dir.path() / "Downloads";  // created on demand
  auto first = reserve_download_file(folder, "report.xlsx");
  ASSERT_TRUE(first.has_value()) << first.error();
  write(*first, "kept");
  auto second = reserve_download_file(folder, "report.xlsx");
  // Nothing was written to the second file, yet the third gets the next number: reserving alone
  // makes a name taken.
  auto third = reserve_download_file(folder, "report.xlsx");
  auto bare = reserve_download_file(folder, "README");
  auto bare2 = reserve_download_file(folder, "README");
  ASSERT_TRUE(second && third && bare && bare2);
  EXPECT_EQ(first->filename(), "report.xlsx");
  EXPECT_EQ(second->filename(), "report (2).xlsx");
  EXPECT_EQ(third->filename(), "report (3).xlsx");
  // Without an extension the number goes at the very end.
  EXPECT_EQ(bare2->filename(), "README (2)");
  std::ifstream kept(*first);
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "kept");
}

TEST(DownloadReserve, a_link_in_the_folder_is_not_followed) {
  TempDir dir;
  TempDir elsewhere;
  // The link's target does not exist. The name must still count as taken, because opening it for
  // writing would create the target outside the folder.
  std::filesystem::create_symlink(elsewhere.path() / "target", dir.path() / "report.xlsx");
  auto path = reserve_download_file(dir.path(), "report.xlsx");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->filename(), "report (2).xlsx");
  EXPECT_FALSE(std::filesystem::exists(elsewhere.path() / "target"));
}

TEST(DownloadReserve, downloads_at_the_same_time_get_files_of_their_own) {
  TempDir dir;
  constexpr int kWriters = 8;
  std::vector<std::filesystem::path> paths(kWriters);
  std::vector<std::thread> writers;
  // Each thread waits until all eight have started, so that the reservations really overlap.
  std::atomic<int> ready = 0;
  for (int i = 0; i < kWriters; ++i)
    writers.emplace_back([&, i] {
      ++ready;
      while (ready < kWriters) std::this_thread::yield();
      // Every thread writes to its own element, so no lock is needed. A failure leaves an empty
      // path: two would show up as duplicates, and a single one as a missing file in the count
      // below.
      paths[i] = reserve_download_file(dir.path(), "same.xlsx").value_or("");
    });
  for (auto& w : writers) w.join();
  // std::unique compares only neighbours, so the paths are sorted first; getting the end back
  // means that no two were equal.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(std::unique(paths.begin(), paths.end()), paths.end());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), kWriters);
}

TEST(DownloadReserve, an_unwritable_folder_is_an_error) {
  TempDir dir;
  // A regular file in place of a parent folder makes creation fail for every user, whereas
  // permission bits would not stop root.
  write(dir.path() / "file", "x");
  auto path = reserve_download_file(dir.path() / "file" / "sub", "a.xlsx");
  ASSERT_FALSE(path.has_value());
  EXPECT_NE(path.error().find("download folder"), std::string::npos);
}

}  // namespace
}  // namespace quillo::desktop
