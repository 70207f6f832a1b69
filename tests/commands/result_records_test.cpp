/*
 * Pins the exact JSON text that command results turn into, including key order and the choice
 * between a null and a missing key. Config cases go through a real file that is written, loaded
 * and turned into a view; the other cases build records by hand. Comparing the dumped text, not
 * parsed values, is what makes a change of key order fail.
 */
#include <fstream>

#include "commands/commands.h"
#include "fixture.h"
#include "jira/jira.h"

namespace quillo::testing {
namespace {

class ResultRecordsTest : public CommandsTest {
 protected:
  void write_config_file(const std::string& text) {
    // Uses the same path function as the loader, so both agree on the file. The parent directory
    // may not exist yet, and the temporary stream closes at the end of its statement, so the text
    // is on disk before it is loaded.
    const auto path = jira::config_file_path();
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  std::string config_json() { return to_json(commands::config_view(jira::load_jira_config())).dump(); }
};

TEST_F(ResultRecordsTest, config_view_by_what_the_file_holds) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    const char* json;
  };
  const std::string base =
      "jira_base_url = \"https://x.atlassian.net\"\nemail = \"e@x\"\napi_token = \"t\"\n";
  // An absent rate or currency leaves its key out, while a rate that JSON can't express, infinity
  // or NaN, keeps the key with null. An integer rate is read as a floating-point number, so 50
  // appears as 50.0.
  const Case cases[] = {
      {"no_file_gives_empty_texts", std::nullopt, R"({"baseUrl":"","email":"","apiToken":""})"},
      {"rate_without_currency", base + "hourly_rate = 50\n",
       R"({"baseUrl":"https://x.atlassian.net","email":"e@x","apiToken":"t","hourlyRate":50.0})"},
      {"rate_then_currency", base + "hourly_rate = 50.5\ncurrency = \"EUR\"\n",
       R"({"baseUrl":"https://x.atlassian.net","email":"e@x","apiToken":"t","hourlyRate":50.5,"currency":"EUR"})"},
      {"infinite_rate_is_null", base + "hourly_rate = inf\n",
       R"({"baseUrl":"https://x.atlassian.net","email":"e@x","apiToken":"t","hourlyRate":null})"},
      {"nan_rate_is_null", base + "hourly_rate = nan\n",
       R"({"baseUrl":"https://x.atlassian.net","email":"e@x","apiToken":"t","hourlyRate":null})"},
      {"empty_currency_is_kept", base + "currency = \"\"\n",
       R"({"baseUrl":"https://x.atlassian.net","email":"e@x","apiToken":"t","currency":""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing a file that isn't there is no error, so the first case passes here too, and no case
    // inherits the file of the one before.
    std::filesystem::remove(jira::config_file_path());
    if (c.file) write_config_file(*c.file);
    EXPECT_EQ(config_json(), c.json);
  }
}

TEST(ResultRecords, fixed_key_order_and_nulls) {
  EXPECT_EQ(to_json(commands::SyncStatusRecord{}).dump(),
            R"({"isSyncing":false,"lastSyncedAt":null,"cachedCount":0,"error":null})");
  EXPECT_EQ(to_json(commands::SyncStatusRecord{true, 5, 7, "boom"}).dump(),
            R"({"isSyncing":true,"lastSyncedAt":5,"cachedCount":7,"error":"boom"})");
  EXPECT_EQ(to_json(commands::CurrentUser{"a", "Ann", std::nullopt}).dump(),
            R"({"accountId":"a","displayName":"Ann","avatarDataUrl":null})");
  EXPECT_EQ(to_json(commands::RefreshProgress{3, true, std::nullopt}).dump(),
            R"({"synced":3,"done":true,"error":null})");
  // The summary is left unset on purpose: it comes out as an empty text, not as null or a missing
  // key.
  cache::IssueRecord other;
  other.issue_key = "A-1";
  other.issue_id = "1";
  EXPECT_EQ(to_json(commands::BrowserContext{std::nullopt, {other}}).dump(),
            R"({"active":null,"others":[{"issueKey":"A-1","issueId":"1","summary":""}]})");
  EXPECT_EQ(to_json(commands::BrowserContext{other, {}}).dump(),
            R"({"active":{"issueKey":"A-1","issueId":"1","summary":""},"others":[]})");
  EXPECT_EQ(to_json(commands::MoveWorklogResult{"tmp_3", std::nullopt}).dump(),
            R"({"newId":"tmp_3","warning":null})");
}

TEST(WorklogRecordJson, keys_left_out_only_where_allowed) {
  // The last three optional fields are empty, but they are treated differently: comment stays as
  // null, while syncState and clientId disappear.
  commands::WorklogRecord from_jira{"1", "10",         "acc",        "2024-03-01T10:00:00.000+0100",
                                    60,  std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(to_json(from_jira).dump(),
            R"({"id":"1","issueId":"10","authorAccountId":"acc","started":"2024-03-01T10:00:00.000+0100",)"
            R"("timeSpentSeconds":60,"comment":null})");
  // Start 0 becomes the first instant of 1970 in UTC, and the length of -5 seconds comes out as 0,
  // so a bad stored row can't send a negative time.
  cache::WorklogRow row{"2", "tmp_1", "10", "A-1", "acc", 0, -5, "c", 0, cache::SyncState::synced};
  EXPECT_EQ(
      to_json(commands::WorklogRangeEntry{"A-1", commands::worklog_record_from_row(row)}).dump(),
      R"({"issueKey":"A-1","id":"2","issueId":"10","authorAccountId":"acc","started":"1970-01-01T00:00:00.000+0000",)"
      R"("timeSpentSeconds":0,"comment":"c","syncState":"synced","clientId":"tmp_1"})");
}

}  // namespace
}  // namespace quillo::testing
