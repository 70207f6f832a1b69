/*
 * Exercises the creation of the tray icon folder and the writing of files into it, on real
 * temporary directories. make_icon_folder is driven along its two paths: a fresh folder under the
 * temporary directory, or a fixed name under the runtime folder. write_file_replacing is then
 * checked for what it leaves on disk. Modes and file types are read without following links, since
 * a link and its target must not be confused.
 */
#include "desktop/icon_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "test_support.h"

namespace quillo::desktop {
namespace {

namespace fs = std::filesystem;
using quillo::testing::TempDir;

// Opens through links, so it cannot tell a link from a file; link_mode does that. A missing file
// reads as an empty string.
std::string whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// lstat describes the link itself, so a link to a directory fails S_ISDIR here. On failure the
// zeroed struct yields mode 0, which also fails the callers' checks.
mode_t link_mode(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

// Without a runtime folder, a shared temporary folder is where another user plants a link
// under the name the program would use: each run gets a fresh private folder instead.
TEST(IconFolder, without_a_runtime_folder_each_run_gets_a_fresh_private_folder) {
  TempDir temp;
  const fs::path victim = temp.path() / "victim";
  fs::create_directories(victim);
  fs::create_directory_symlink(victim, temp.path() / "quillo-tray-icons");
  for (const std::optional<std::string>& runtime :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("relative")}) {
    auto first = make_icon_folder(runtime, temp.path());
    auto second = make_icon_folder(runtime, temp.path());
    ASSERT_TRUE(first && second) << runtime.value_or("(unset)");
    EXPECT_TRUE(first->made_fresh);
    EXPECT_NE(first->path, second->path);
    EXPECT_EQ(first->path.parent_path(), temp.path());
    EXPECT_TRUE(S_ISDIR(link_mode(first->path)));
    EXPECT_EQ(link_mode(first->path) & 0777, 0700u);
    // Without a successful write, the check below that victim is empty would prove little.
    ASSERT_TRUE(write_file_replacing(first->path, "icon.png", "png"));
  }
  EXPECT_TRUE(fs::is_empty(victim));
}

TEST(IconFolder, in_the_runtime_folder_is_private_and_refused_when_it_is_a_link) {
  TempDir runtime;
  // The mask is cleared so that 0700 must come from the code: a mask of 077 would turn even 0777
  // into 0700. It is process-wide, hence restored before an assertion can leave the test.
  const mode_t old_mask = ::umask(0);
  auto made = make_icon_folder(runtime.path().string(), "/nonexistent");
  ::umask(old_mask);
  ASSERT_TRUE(made) << made.error();
  EXPECT_FALSE(made->made_fresh);
  EXPECT_EQ(made->path, runtime.path() / "quillo-tray-icons");
  EXPECT_EQ(link_mode(made->path) & 0777, 0700u);
  // A folder an earlier run left open to others is tightened, and used again.
  ASSERT_EQ(::chmod(made->path.c_str(), 0755), 0);
  ASSERT_TRUE(make_icon_folder(runtime.path().string(), "/nonexistent"));
  EXPECT_EQ(link_mode(made->path) & 0777, 0700u);

  TempDir linked;
  fs::create_directories(linked.path() / "elsewhere");
  // The link leads to a real directory, so a check that followed links would accept it.
  fs::create_directory_symlink(linked.path() / "elsewhere", linked.path() / "quillo-tray-icons");
  EXPECT_FALSE(make_icon_folder(linked.path().string(), "/nonexistent"));
}

TEST(IconFolder, a_planted_link_is_replaced_never_written_through) {
  TempDir dir;
  const fs::path folder = dir.path() / "icons";
  fs::create_directories(folder);
  const fs::path victim = dir.path() / "victim.txt";
  std::ofstream(victim) << "the user's own file";
  fs::create_symlink(victim, folder / "quillo-tray-a.png");

  ASSERT_TRUE(write_file_replacing(folder, "quillo-tray-a.png", "first"));
  EXPECT_EQ(whole_file(victim), "the user's own file");
  EXPECT_TRUE(S_ISREG(link_mode(folder / "quillo-tray-a.png")));
  EXPECT_EQ(link_mode(folder / "quillo-tray-a.png") & 0777, 0600u);
  EXPECT_EQ(whole_file(folder / "quillo-tray-a.png"), "first");
  // A second write replaces the file whole; no temporary file stays behind.
  ASSERT_TRUE(write_file_replacing(folder, "quillo-tray-a.png", "second"));
  EXPECT_EQ(whole_file(folder / "quillo-tray-a.png"), "second");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

  // The empty name, the two dot names and a name with a separator do not denote a file directly
  // inside the folder.
  for (const char* bad : {"", "../escape.png", ".", ".."})
    EXPECT_FALSE(write_file_replacing(folder, bad, "x")) << bad;
  EXPECT_FALSE(fs::exists(dir.path() / "escape.png"));
}

}  // namespace
}  // namespace quillo::desktop
