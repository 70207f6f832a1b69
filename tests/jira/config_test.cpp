/*
 * Tests loading, saving and deleting the TOML file that holds the Jira address, email, token and
 * optional hourly rate and currency. The fixture points HOME at a temporary folder, so calls
 * without an explicit path work on a throwaway file. Its write and read helpers go around the code
 * under test, which lets tests feed in exact bytes and compare exact output. HOME belongs to the
 * whole process, so these tests must not run in parallel threads of one process.
 */
#include "jira/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "jira/client.h"
#include "test_support.h"

namespace quillo::jira {
namespace {

class ConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied because the pointer from getenv may become invalid once setenv replaces
    // the variable.
    if (const char* home = std::getenv("HOME")) old_home_ = home;
    ::setenv("HOME", dir_.path().c_str(), 1);
  }
  // Also undoes the test that removes HOME. Unset and empty are different states, hence the
  // optional: without an old value the variable is removed, not set to "".
  void TearDown() override {
    if (old_home_) {
      ::setenv("HOME", old_home_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

  // Spelled out here instead of asking config_file_path(), so that a change of location in the
  // code makes tests fail.
  std::filesystem::path path() const { return dir_.path() / ".config" / "hourlens" / "config.toml"; }

  void write(const std::string& text) {
    std::filesystem::create_directories(path().parent_path());
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // test goes on.
    std::ofstream(path(), std::ios::binary) << text;
  }

  // A file that cannot be opened reads as empty text.
  std::string read() const {
    std::ifstream in(path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static unsigned mode_of(const std::filesystem::path& p) {
    // The word struct is needed because stat is also a function. The braces zero the fields, so a
    // failed call yields mode 0, which matches none of the expected modes.
    struct stat info {};
    ::stat(p.c_str(), &info);
    return info.st_mode & 0777;
  }

  quillo::testing::TempDir dir_;
  std::optional<std::string> old_home_;
};

TEST_F(ConfigFile, path_is_under_home) { EXPECT_EQ(config_file_path(), path()); }

TEST_F(ConfigFile, missing_file_fails_naming_the_path_and_delete_creates_nothing) {
  auto loaded = load_jira_config();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind, JiraErrorKind::config);
  // Only the start is compared, since the rest is the reason given for the failure.
  EXPECT_TRUE(to_string(loaded.error()).starts_with("Config error: Cannot read " + path().string() + ": "))
      << to_string(loaded.error());
  EXPECT_FALSE(has_config());
  // Deleting what is not there counts as success.
  EXPECT_TRUE(delete_jira_config());
  EXPECT_FALSE(std::filesystem::exists(path().parent_path()));
}

// On Linux a folder can be opened for reading and only the read fails, so checking the open alone
// would miss this case.
TEST_F(ConfigFile, folder_in_place_of_the_file_cannot_be_read) {
  std::filesystem::create_directories(path());
  auto loaded = load_jira_config();
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(to_string(loaded.error()).starts_with("Config error: Cannot read " + path().string() + ": "));
}

TEST_F(ConfigFile, loads_what_the_file_holds) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<double> rate;
    std::optional<std::string> currency;
  };
  const std::string base = "jira_base_url = \"https://x.atlassian.net/\"\nemail = \"e\"\napi_token = \"t\"\n";
  // TOML keeps integers and floats apart, so 50 has to be converted to 50.0. An empty currency in
  // the file stays present as "", whereas saving an empty one leaves the line out.
  const Case cases[] = {
      {"required_only", base, std::nullopt, std::nullopt},
      {"integer_rate_reads_as_float", base + "hourly_rate = 50\n", 50.0, std::nullopt},
      {"float_rate", base + "hourly_rate = 42.5\ncurrency = \"EUR\"\n", 42.5, "EUR"},
      {"empty_currency_is_present", base + "currency = \"\"\n", std::nullopt, ""},
      {"extra_key_and_table_ignored", base + "apiToken = \"z\"\n[other]\nx = 1\n", std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    write(c.text);
    auto loaded = load_jira_config();
    // The streamed error() is evaluated only if the assertion fails, so it is not called on a
    // loaded config.
    ASSERT_TRUE(loaded) << c.name << ": " << to_string(loaded.error());
    // Loading keeps the trailing slash as written; trimming happens on save and when the client is
    // built.
    EXPECT_EQ(loaded->jira_base_url, "https://x.atlassian.net/") << c.name;
    EXPECT_EQ(loaded->api_token, "t") << c.name;
    EXPECT_EQ(loaded->hourly_rate, c.rate) << c.name;
    EXPECT_EQ(loaded->currency, c.currency) << c.name;
  }
}

TEST_F(ConfigFile, refuses_malformed_files) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;  // empty: any Config text
  };
  // In the first row apiToken is just an unknown key and is ignored, so the error is about the
  // missing api_token.
  const Case cases[] = {
      {"only_camel_case_token", "jira_base_url = \"u\"\nemail = \"e\"\napiToken = \"t\"\n",
       "Config error: missing field `api_token`"},
      {"rate_as_string", "jira_base_url = \"u\"\nemail = \"e\"\napi_token = \"t\"\nhourly_rate = \"50\"\n",
       ""},
      {"syntax_error", "jira_base_url = \n", ""},
      {"token_of_other_type", "jira_base_url = \"u\"\nemail = \"e\"\napi_token = 5\n", ""},
  };
  for (const auto& c : cases) {
    write(c.text);
    auto loaded = load_jira_config();
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_EQ(loaded.error().kind, JiraErrorKind::config) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(to_string(loaded.error()), c.message) << c.name;
    }
    // The file exists here, so has_config() must mean a config that loads, not merely a file in
    // place.
    EXPECT_FALSE(has_config()) << c.name;
  }
}

TEST_F(ConfigFile, round_trip_keeps_awkward_texts_and_writes_the_lines_in_order) {
  const std::string email = "a\"b\\c\nd";
  const std::string token = "tok\"en\\\t\x01\x7f:é";
  ASSERT_TRUE(save_jira_config("https://x.atlassian.net//", email, token, 50.0, "EUR"));
  EXPECT_EQ(read(),
            "jira_base_url = \"https://x.atlassian.net\"\n"
            "email = \"a\\\"b\\\\c\\nd\"\n"
            "api_token = \"tok\\\"en\\\\\\t\\u0001\\u007F:é\"\n"
            "hourly_rate = 50\n"
            "currency = \"EUR\"\n");
  auto loaded = load_jira_config();
  ASSERT_TRUE(loaded) << to_string(loaded.error());
  EXPECT_EQ(loaded->jira_base_url, "https://x.atlassian.net");
  EXPECT_EQ(loaded->email, email);
  EXPECT_EQ(loaded->api_token, token);
  EXPECT_EQ(loaded->hourly_rate, 50.0);
  EXPECT_EQ(loaded->currency, "EUR");
}

TEST_F(ConfigFile, rates_are_written_shortest_without_exponent) {
  struct Case {
    double rate;
    const char* line;
  };
  // Whole numbers are written as integers while they fit: 50.0 becomes 50. 1e20 is beyond a signed
  // 64-bit integer, about 9.2e18, so it gets ".0" and reads back as a float.
  const Case cases[] = {
      {50.0, "hourly_rate = 50\n"},        {42.5, "hourly_rate = 42.5\n"},
      {0.1, "hourly_rate = 0.1\n"},        {1e20, "hourly_rate = 100000000000000000000.0\n"},
      {1e-7, "hourly_rate = 0.0000001\n"},
  };
  for (const auto& c : cases) {
    const auto text = config_file_text("u", "e", "t", c.rate, std::nullopt);
    // The searched text includes the line end, so extra digits after the expected ones would not
    // match.
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
    ASSERT_TRUE(save_jira_config("u", "e", "t", c.rate, std::nullopt));
    auto loaded = load_jira_config();
    ASSERT_TRUE(loaded) << c.line;
    EXPECT_EQ(loaded->hourly_rate, c.rate) << c.line;
  }
}

TEST_F(ConfigFile, extreme_rates_written_by_the_writer_read_back) {
  // Reaches from the smallest subnormal, 5e-324, to the largest double. 9007199254740993 is 2^53 +
  // 1, which a double cannot hold, so the value tested is really 9007199254740992.
  const double values[] = {
      0.0,
      5e-324,
      std::numeric_limits<double>::min(),
      1e-300,
      1.2345678901234567e-30,
      0.1,
      123456789.12345679,
      9007199254740993.0,
      1e20,
      1.7976931348623157e300,
      std::numeric_limits<double>::max(),
  };
  for (double rate : values) {
    // Goes around save_jira_config, which refuses rates above 1e20 and so could not write the
    // largest values here.
    write(config_file_text("u", "e", "t", rate, std::nullopt));
    auto loaded = load_jira_config();
    ASSERT_TRUE(loaded) << rate << ": " << to_string(loaded.error()) << "\n" << read();
    EXPECT_EQ(loaded->hourly_rate, rate) << read();
  }
}

TEST_F(ConfigFile, absurd_or_non_finite_rate_is_refused_and_nothing_is_written) {
  ASSERT_TRUE(save_jira_config("https://a.atlassian.net", "e", "t", 10.0, std::nullopt));
  const std::string before = read();
  // NaN compares false with everything, so a check for "below 0 or above the limit" alone would
  // let it pass.
  for (double rate : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                      -std::numeric_limits<double>::infinity(), -0.5, 1.0000000000000001e21, 1e300}) {
    auto saved = save_jira_config("https://a.atlassian.net", "e", "t", rate, std::nullopt);
    ASSERT_FALSE(saved) << rate;
    EXPECT_EQ(to_string(saved.error()),
              "Config error: invalid hourly rate: expected a number from 0 to 100000000000000000000.0");
    // The earlier file must be unchanged byte for byte, so the rate has to be checked before the
    // file is touched.
    EXPECT_EQ(read(), before) << rate;
  }
}

TEST_F(ConfigFile, saving_without_rate_or_currency_leaves_three_lines) {
  ASSERT_TRUE(save_jira_config("https://a.atlassian.net", "e", "t", 10.0, "USD"));
  // The second save replaces the whole file instead of merging, so the rate and currency of the
  // first one disappear. The backslash is not trimmed like a slash and is doubled in the file as
  // an escape.
  ASSERT_TRUE(save_jira_config("https://a.atlassian.net\\", "e", "t", std::nullopt, ""));
  EXPECT_EQ(read(), "jira_base_url = \"https://a.atlassian.net\\\\\"\nemail = \"e\"\napi_token = \"t\"\n");
  auto loaded = load_jira_config();
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->currency);
  EXPECT_FALSE(loaded->hourly_rate);
}

TEST_F(ConfigFile, token_file_is_not_readable_by_other_users) {
  ASSERT_TRUE(save_jira_config("https://a.atlassian.net", "e", "t", std::nullopt, std::nullopt));
  // The token is stored as plain text, so only the owner may read the file or enter its folder.
  EXPECT_EQ(mode_of(path()), 0600U);
  EXPECT_EQ(mode_of(path().parent_path()), 0700U);
  // A file others could read is replaced by a private one on the next save.
  ::chmod(path().c_str(), 0644);
  ASSERT_TRUE(save_jira_config("https://a.atlassian.net", "e", "t2", std::nullopt, std::nullopt));
  EXPECT_EQ(mode_of(path()), 0600U);
  // No temporary file is left behind.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path().parent_path()))
    ++files;
  EXPECT_EQ(files, 1U);
}

TEST_F(ConfigFile, loading_tightens_a_file_others_could_read) {
  write("jira_base_url = \"u\"\nemail = \"e\"\napi_token = \"t\"\n");
  ::chmod(path().c_str(), 0644);
  ASSERT_TRUE(load_jira_config());
  // Loading is not purely a read: it also takes away the access of group and others, here from
  // 0644 to 0600.
  EXPECT_EQ(mode_of(path()), 0600U);
}

TEST_F(ConfigFile, without_a_profile_folder_the_path_is_relative_under_tilde) {
  ::unsetenv("HOME");
  // The tilde is an ordinary folder name here; nothing expands it, so the path depends on the
  // working directory.
  EXPECT_EQ(config_file_path(), std::filesystem::path("~") / ".config" / "hourlens" / "config.toml");
}

TEST_F(ConfigFile, delete_removes_the_file_and_keeps_the_folders) {
  ASSERT_TRUE(save_jira_config("https://a.atlassian.net", "e", "t", std::nullopt, std::nullopt));
  EXPECT_TRUE(has_config());
  ASSERT_TRUE(delete_jira_config());
  EXPECT_FALSE(std::filesystem::exists(path()));
  EXPECT_TRUE(std::filesystem::is_directory(path().parent_path()));
  EXPECT_FALSE(has_config());
}

TEST_F(ConfigFile, client_from_missing_config_answers_config_error_text) {
  auto client = jira_client_from_config();
  ASSERT_FALSE(client);
  // The error is a plain string here, not a JiraError, so it must already carry the "Config error:
  // " prefix.
  EXPECT_TRUE(client.error().starts_with("Config error: Cannot read ")) << client.error();
}

TEST_F(ConfigFile, explicit_path_is_used_as_given) {
  const auto other = dir_.path() / "elsewhere" / "c.toml";
  // The folder "elsewhere" does not exist yet, so saving has to create it.
  ASSERT_TRUE(save_jira_config(other, "https://b.atlassian.net/", "e", "t", std::nullopt, std::nullopt));
  auto loaded = load_jira_config(other);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->jira_base_url, "https://b.atlassian.net");
  // has_config() looks at the default place, which a save to another path must leave empty.
  EXPECT_FALSE(has_config());
}

}  // namespace
}  // namespace quillo::jira
