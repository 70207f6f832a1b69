// The database holds the user's worklogs and account: private to the user
// whatever the umask the program was started with.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "cache/cache.h"
#include "test_support.h"

namespace quillo::cache {
namespace {

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// Sets the umask for one test and puts the old one back.
class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskScope() { ::umask(old_); }
  UmaskScope(const UmaskScope&) = delete;
  UmaskScope& operator=(const UmaskScope&) = delete;

 private:
  mode_t old_;
};

TEST(DatabaseFiles, database_and_journal_are_private_under_every_umask) {
  for (mode_t mask : {mode_t{022}, mode_t{0}}) {
    quillo::testing::TempDir dir;
    UmaskScope scope(mask);
    const auto file = dir.path() / "made" / "hourlens.db";
    auto db = open_database(file);
    ASSERT_TRUE(db) << to_string(db.error());
    EXPECT_EQ(mode_of(file.parent_path()), 0700u) << "umask " << mask;
    EXPECT_EQ(mode_of(file), 0600u) << "umask " << mask;
    // The journal exists while a write is open.
    auto connection = (*db)->lock();
    ASSERT_TRUE((*connection).execute("BEGIN; INSERT INTO app_settings (key, value) VALUES ('k', 'v')"));
    const auto journal = std::filesystem::path(file.string() + "-journal");
    ASSERT_TRUE(std::filesystem::exists(journal)) << "umask " << mask;
    EXPECT_EQ(mode_of(journal), 0600u) << "umask " << mask;
    ASSERT_TRUE((*connection).execute("ROLLBACK"));
  }
}

TEST(DatabaseFiles, looser_files_of_an_earlier_run_are_tightened) {
  quillo::testing::TempDir dir;
  const auto file = dir.path() / "hourlens.db";
  ASSERT_TRUE(open_database(file));
  const std::filesystem::path journal = file.string() + "-journal";
  std::ofstream(journal).close();  // an empty journal is not a hot one
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(journal.c_str(), 0666), 0);
  ASSERT_TRUE(open_database(file));
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(journal), 0600u);
}

// The check is a real write: a connection that may only read fails it, and a
// passing check leaves nothing behind.
TEST(DatabaseFiles, write_check_fails_on_a_connection_that_cannot_write) {
  quillo::testing::TempDir dir;
  auto db = open_database(dir.path() / "hourlens.db");
  ASSERT_TRUE(db);
  ASSERT_TRUE(check_writable(**db));
  EXPECT_FALSE(get_setting(**db, "write-check").value_or(std::nullopt)) << "the check write was rolled back";
  ASSERT_TRUE((*(*db)->lock()).execute("PRAGMA query_only = ON"));
  auto checked = check_writable(**db);
  ASSERT_FALSE(checked);
  EXPECT_NE(to_string(checked.error()).find("readonly"), std::string::npos) << to_string(checked.error());
}

// A read-only file opens without complaint and then fails every write.
TEST(DatabaseFiles, read_only_database_or_folder_is_reported) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
  struct Case {
    const char* name;
    bool folder_read_only;
  };
  for (const Case c : {Case{"read_only_file", false}, Case{"read_only_folder", true}}) {
    quillo::testing::TempDir dir;
    const auto folder = dir.path() / "data";
    const auto file = folder / "hourlens.db";
    {
      auto db = open_database(file);
      ASSERT_TRUE(db);
      EXPECT_TRUE(check_writable(**db)) << c.name;
    }
    ASSERT_EQ(::chmod(c.folder_read_only ? folder.c_str() : file.c_str(), c.folder_read_only ? 0500 : 0400),
              0);
    auto db = open_database(file);
    ASSERT_TRUE(db) << c.name;
    EXPECT_FALSE(check_writable(**db)) << c.name;
    auto counts = pending_write_counts(**db);
    ASSERT_TRUE(counts) << c.name << ": reading still works";
    EXPECT_EQ(counts->pending, 0);
    db->reset();
    ::chmod(folder.c_str(), 0700);
    ::chmod(file.c_str(), 0600);
  }
}

}  // namespace
}  // namespace quillo::cache
