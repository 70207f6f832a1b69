/*
 * Checks where the data folder, the home folder and the region code come from, and how a folder's
 * mode is narrowed. The lookups take their environment as a function, so env_of can feed them a
 * fixed map instead of the process's variables. The mode test works on a real folder in the temp
 * directory.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

namespace quillo::platform {
namespace {

// The returned function owns the map. A variable set to an empty string comes back as an empty
// string, not as nullopt, and the region cases rely on that difference.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(KnownFolders, roaming_data_follows_xdg_data_home_else_local_share) {
  EXPECT_EQ(roaming_app_data_dir(env_of({{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}})), "/x/data");
  EXPECT_EQ(roaming_app_data_dir(env_of({{"HOME", "/home/u"}})), "/home/u/.local/share");
  // A relative XDG_DATA_HOME counts as unset, so the path is built from HOME.
  EXPECT_EQ(roaming_app_data_dir(env_of({{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}})),
            "/home/u/.local/share");
  EXPECT_EQ(roaming_app_data_dir(env_of({})), std::nullopt);
  EXPECT_EQ(profile_dir(env_of({{"HOME", "/home/u"}})), "/home/u");
}

TEST(RegionCode, comes_from_the_first_set_locale_variable) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::optional<std::string> expected;
  };
  // The region is what stands between the underscore and a dot or at sign, in upper case:
  // cs_cz.UTF-8@euro gives CZ. es_419 has three digits there and gives nothing.
  const Case cases[] = {
      {"territory of LANG", {{"LANG", "de_AT.UTF-8"}}, "AT"},
      {"LC_ALL wins", {{"LC_ALL", "fr_CA"}, {"LANG", "de_AT.UTF-8"}}, "CA"},
      {"LC_MESSAGES before LANG", {{"LC_MESSAGES", "cs_cz.UTF-8@euro"}, {"LANG", "de_AT"}}, "CZ"},
      {"empty variables are skipped", {{"LC_ALL", ""}, {"LANG", "en_GB"}}, "GB"},
      {"no territory", {{"LANG", "C.UTF-8"}}, std::nullopt},
      {"not two letters", {{"LANG", "es_419"}}, std::nullopt},
      {"nothing set", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(region_code(env_of(c.env)), c.expected) << c.name;
}

}  // namespace
}  // namespace quillo::platform

namespace quillo::platform {
namespace {

// The tightening of a private folder only takes bits away: chmod 0700 gave
// the owner write access back to a folder the user had made read-only.
TEST(RemoveSharedAccess, takes_group_and_other_bits_away_and_adds_none) {
  struct Case {
    mode_t before;
    mode_t after;
  };
  const Case cases[] = {{0777, 0700}, {0750, 0700}, {0700, 0700}, {0500, 0500}, {0555, 0500}, {0300, 0300}};
  // The process id keeps test runs going on at the same time out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() / ("quillo-modes-" + std::to_string(::getpid()));
  for (const auto& c : cases) {
    std::filesystem::create_directories(folder);
    // The mode is set by chmod because the one a new folder gets depends on the umask.
    ASSERT_EQ(::chmod(folder.c_str(), c.before), 0);
    EXPECT_EQ(remove_shared_access(folder), 0) << std::oct << c.before;
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 07777, c.after) << std::oct << c.before;
    ::chmod(folder.c_str(), 0700);
    std::filesystem::remove(folder);
  }
  // The parent was removed in the last round, so this path cannot exist and the call has to report
  // an error.
  EXPECT_NE(remove_shared_access(folder / "missing"), 0);
}

}  // namespace
}  // namespace quillo::platform
