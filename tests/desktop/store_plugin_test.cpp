/*
 * Drives the store plugin through its one entry point, `call(command, args)`, and checks both the
 * answers and the files on disk. A test sends "load" to get a numeric handle, then passes it as
 * "rid" in later commands. Steps that must succeed go through the fixture's `call`, which turns an
 * error into a test failure; steps that must be refused call the plugin directly. The fixture is
 * rebuilt for each test, so no folder or store carries over.
 */
#include "desktop/store_plugin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "test_support.h"

namespace quillo::desktop {
namespace {

using quillo::testing::TempDir;

using quillo::testing::read_file;

// Masks off the file type bits so the result compares directly with an octal mode such as 0600. If
// `stat` fails, the zeroed struct makes this return 0 after recording the failure.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 0777;
}

class StorePluginTest : public ::testing::Test {
 protected:
  // Declaration order matters: `folder_` is computed from `tmp_` and `plugin_` is built from
  // `folder_`. Destruction runs the other way, so the plugin goes before its directory.
  TempDir tmp_;
  std::filesystem::path folder_ = tmp_.path() / "data" / "com.quillo.app";
  StorePlugin plugin_{folder_};

  // ASSERT macros need a void function, so a failed command is recorded with its error text and a
  // default Json is returned to the caller.
  Json call(std::string_view command, Json args) {
    auto r = plugin_.call(command, args);
    EXPECT_TRUE(r) << command << ": " << (r ? "" : r.error());
    return r ? *r : Json();
  }
  std::uint64_t load(std::string_view name) {
    return call("load", {{"path", name}, {"defaults", Json::object()}, {"autoSave", true}})
        .get<std::uint64_t>();
  }
};

TEST_F(StorePluginTest, two_handles_on_one_file_share_one_store) {
  auto first = load("user-data.bin");
  auto second = load("user-data.bin");
  ASSERT_NE(first, second);
  // The value is a string that happens to hold JSON; it must come back as the text "[1]", not as
  // an array.
  call("set", {{"rid", first}, {"key", "pending-drafts-queue"}, {"value", "[1]"}});
  EXPECT_EQ(call("get", {{"rid", second}, {"key", "pending-drafts-queue"}}),
            (Json{{"value", "[1]"}, {"exists", true}}));
  EXPECT_EQ(call("delete", {{"rid", second}, {"key", "pending-drafts-queue"}}), Json(true));
  EXPECT_EQ(call("get", {{"rid", first}, {"key", "pending-drafts-queue"}}),
            (Json{{"value", nullptr}, {"exists", false}}));
}

TEST_F(StorePluginTest, file_is_one_json_object_private_to_the_user) {
  auto rid = load("auth-session.bin");
  call("set", {{"rid", rid}, {"key", "session"}, {"value", "\"secret\""}});
  call("set", {{"rid", rid}, {"key", "n"}, {"value", 3}});
  auto file = folder_ / "auth-session.bin";
  // The quotes inside the session text are part of the value and survive as such, while the number
  // 3 stays a number.
  Json on_disk = Json::parse(read_file(file));
  EXPECT_EQ(on_disk, (Json{{"session", "\"secret\""}, {"n", 3}}));
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(folder_), 0700u);
  // Written through a temporary file that was renamed: nothing else is left.
  std::size_t entries = 0;
  // The iterator also reports names that start with a dot, so a hidden temporary file would be
  // counted.
  for (auto& e : std::filesystem::directory_iterator(folder_)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

TEST_F(StorePluginTest, values_survive_a_new_plugin_instance) {
  auto rid = load("user-data.bin");
  call("set", {{"rid", rid}, {"key", "k"}, {"value", "v"}});
  // `plugin_` is still alive here, so the value must already have reached the file through
  // auto-save, not through its destructor.
  StorePlugin again(folder_);
  auto r = again.call("load", {{"path", "user-data.bin"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(*again.call("get", {{"rid", *r}, {"key", "k"}}), (Json{{"value", "v"}, {"exists", true}}));
}

TEST_F(StorePluginTest, corrupt_file_fails_to_load_and_is_left_untouched) {
  std::filesystem::create_directories(folder_);
  { std::ofstream(folder_ / "user-data.bin") << "{not json"; }
  auto r = plugin_.call("load", {{"path", "user-data.bin"}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("not a JSON object"), std::string::npos);
  // A failed load must not replace the file with an empty store, or data that might still be
  // recovered would be lost.
  EXPECT_EQ(read_file(folder_ / "user-data.bin"), "{not json");
}

TEST_F(StorePluginTest, deeply_nested_store_file_is_refused_not_a_crash) {
  std::filesystem::create_directories(folder_);
  // A parser that recurses once per level could exhaust the stack at such depths and kill the
  // process instead of returning an error.
  for (std::size_t levels : {std::size_t{100'000}, std::size_t{1'000'000}}) {
    const std::string deep = R"({"k":)" + quillo::testing::nested_arrays(levels) + "}";
    { std::ofstream(folder_ / "user-data.bin") << deep; }
    StorePlugin fresh(folder_);
    auto r = fresh.call("load", {{"path", "user-data.bin"}});
    ASSERT_FALSE(r) << levels;
    EXPECT_NE(r.error().find("not a JSON object"), std::string::npos) << levels;
    // Comparing sizes makes a mismatch print two numbers instead of the whole nested text.
    EXPECT_EQ(read_file(folder_ / "user-data.bin").size(), deep.size());
  }
}

// A process killed mid-save leaves the temporary file it wrote before the rename.
TEST_F(StorePluginTest, temporary_files_of_a_save_killed_midway_are_removed_at_the_next_load) {
  std::filesystem::create_directories(folder_);
  { std::ofstream(folder_ / "user-data.bin") << R"({"k":"v"})"; }
  for (const char* name : {".user-data.bin.tmp-a1B2c3", ".user-data.bin.tmp-ZZZZZZ"})
    std::ofstream(folder_ / name) << R"({"k":"half)";
  // Near misses that must stay: another store's temporary file, a suffix of eight characters
  // instead of six, and a name without the leading dot.
  const char* kept[] = {".auth-session.bin.tmp-a1B2c3", ".user-data.bin.tmp-toolong1",
                        "user-data.bin.tmp-abcdef"};
  for (const char* name : kept) std::ofstream(folder_ / name) << "other";
  auto rid = load("user-data.bin");
  EXPECT_EQ(call("get", {{"rid", rid}, {"key", "k"}}), (Json{{"value", "v"}, {"exists", true}}));
  std::vector<std::string> left;
  for (auto& e : std::filesystem::directory_iterator(folder_)) left.push_back(e.path().filename().string());
  // Directory order is unspecified, so both lists are sorted before they are compared.
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected(std::begin(kept), std::end(kept));
  expected.push_back("user-data.bin");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

TEST_F(StorePluginTest, page_cannot_name_a_file_outside_the_store_folder) {
  for (const char* path : {"../escape.bin", "/etc/passwd", "a/b.bin", "", ".."}) {
    auto r = plugin_.call("load", {{"path", path}});
    EXPECT_FALSE(r) << path;
  }
  // "../escape.bin" taken from `data/com.quillo.app` would land here.
  EXPECT_FALSE(std::filesystem::exists(tmp_.path() / "data" / "escape.bin"));
}

TEST_F(StorePluginTest, without_auto_save_changes_reach_the_file_on_save) {
  auto rid = call("load", {{"path", "manual.bin"}, {"autoSave", false}}).get<std::uint64_t>();
  call("set", {{"rid", rid}, {"key", "k"}, {"value", 1}});
  // Without auto-save, "set" changes only the store in memory; the file first appears with "save".
  EXPECT_FALSE(std::filesystem::exists(folder_ / "manual.bin"));
  call("save", {{"rid", rid}});
  EXPECT_EQ(Json::parse(read_file(folder_ / "manual.bin")), (Json{{"k", 1}}));
}

TEST_F(StorePluginTest, missing_file_starts_from_defaults) {
  auto rid = call("load", {{"path", "d.bin"}, {"defaults", {{"a", "1"}}}}).get<std::uint64_t>();
  EXPECT_EQ(call("get", {{"rid", rid}, {"key", "a"}}), (Json{{"value", "1"}, {"exists", true}}));
}

TEST_F(StorePluginTest, entries_and_keys_list_the_whole_store) {
  auto rid = load("user-data.bin");
  call("set", {{"rid", rid}, {"key", "a"}, {"value", "1"}});
  call("set", {{"rid", rid}, {"key", "b"}, {"value", "2"}});
  // Parsed from text because a braced list of string pairs would build an object, as it does in
  // the "get" expectations.
  EXPECT_EQ(call("entries", {{"rid", rid}}), Json::parse(R"([["a","1"],["b","2"]])"));
  EXPECT_EQ(call("keys", {{"rid", rid}}), (Json{"a", "b"}));
}

TEST_F(StorePluginTest, bad_arguments_and_closed_resources_answer_errors) {
  auto rid = load("user-data.bin");
  EXPECT_FALSE(plugin_.call("get", {{"rid", rid}}));
  EXPECT_FALSE(plugin_.call("get", {{"key", "k"}}));
  // Closing retires the handle, so the complete "get" below fails on the handle and not on its
  // arguments.
  EXPECT_TRUE(plugin_.close(rid));
  auto r = plugin_.call("get", {{"rid", rid}, {"key", "k"}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("resource"), std::string::npos);
}

}  // namespace
}  // namespace quillo::desktop
