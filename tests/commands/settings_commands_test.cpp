/*
 * Tests the commands behind the settings page: opening links, preferences, the Jira connection,
 * forgetting it, and the current user. Programs are recorded instead of started, and Jira requests
 * go to a fake server whose faults and request log decide and prove what happened. Many tests walk
 * a table with one shared fixture, so their loops begin by resetting the state the previous row
 * left. The tests on forgetting the configuration also depend on the sync pass and the queue of
 * unsent writes.
 */
#include <fmt/format.h>

#include <thread>

#include "cache/cache.h"
#include "commands/connection_commands.h"
#include "commands/issue_cache.h"
#include "commands/kept_drafts.h"
#include "commands/open_commands.h"
#include "commands/preferences.h"
#include "commands/states.h"
#include "jira/account.h"
#include "jira_fixture.h"
#include "platform/folders.h"
#include "platform/program_launcher.h"

namespace quillo::testing {
namespace {

using nlohmann::json;

// Records every argument list instead of starting a program.
class RecordingLauncher final : public platform::ProgramLauncher {
 public:
  // Answers success, so a command goes on as if the program had started, and the test can read the
  // arguments afterwards.
  platform::OpResult launch(const std::vector<std::string>& argv) override {
    launched.push_back(argv);
    return {};
  }
  std::vector<std::vector<std::string>> launched;
};

class SettingsCommandsTest : public JiraCommandsTest {
 protected:
  void SetUp() override {
    JiraCommandsTest::SetUp();
    // Registered under the interface type, which is how commands look it up; the fixture keeps its
    // own pointer to read what was recorded.
    t.app.manage<platform::ProgramLauncher>(launcher);
    t.app.manage(status);
  }
  std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
  std::shared_ptr<commands::SyncStatus> status = std::make_shared<commands::SyncStatus>();
};

// ---- URLs

TEST_F(SettingsCommandsTest, open_url_argument_lists_for_accepted_and_refused_urls) {
  const std::string refused = "only https URLs or local http URLs are allowed";
  // Plain http needs a loopback host followed by a port. In the two userinfo rows the text begins
  // like a loopback address, but the part before the @ is only a user name and password, so the
  // real host is the one after it. The scheme is compared with its case, so HTTPS in capitals is
  // refused.
  struct Case {
    const char* name;
    const char* url;
    bool accepted;
  } cases[] = {
      {"bare_https_prefix", "https://", true},
      {"https_any_host", "https://id.atlassian.com/manage/api-tokens?a=1&b='x'", true},
      {"local_api_port", "http://127.0.0.1:27420/auth/callback", true},
      {"localhost_port", "http://localhost:5173/", true},
      {"userinfo_smuggles_another_host", "http://localhost:@evil.example/", false},
      {"userinfo_on_loopback_address", "http://127.0.0.1:80@evil.example/", false},
      {"upper_case_scheme", "HTTPS://example.com", false},
      {"http_other_host", "http://example.com:80/", false},
      {"loopback_without_port", "http://localhost", false},
      {"loopback_followed_by_slash", "http://127.0.0.1/", false},
      {"longer_host_with_loopback_prefix", "http://localhost.evil.example:80/", false},
      {"file_scheme", "file:///etc/passwd", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    launcher->launched.clear();
    auto opened = commands::open_url(app(), c.url);
    if (c.accepted) {
      ASSERT_TRUE(opened) << opened.error();
      // The whole URL must arrive as one argument. The second row has an ampersand and quotes to
      // show that nothing splits or rewrites them.
      EXPECT_EQ(launcher->launched, (std::vector<std::vector<std::string>>{{"xdg-open", c.url}}));
    } else {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error(), refused);
      EXPECT_TRUE(launcher->launched.empty());
    }
  }
}

TEST_F(SettingsCommandsTest, open_jira_issue_table) {
  // The address is saved with two extra slashes, yet the expected URLs have a single one before
  // browse, so the trailing slashes must be dropped somewhere on the way.
  ASSERT_TRUE(jira::save_jira_config(jira.base_url() + "//", "user@example.com", "token-1", std::nullopt,
                                     std::nullopt));
  // The key becomes part of a URL path, so a slash, a space or a letter outside ASCII is refused.
  // An empty key passes and opens the bare browse page.
  struct Case {
    const char* name;
    const char* key;
    std::optional<std::string> url;
  } cases[] = {
      {"plain_key", "ABC-12", jira.base_url() + "/browse/ABC-12"},
      {"empty_key_opens_browse", "", jira.base_url() + "/browse/"},
      {"space_refused", "AB C", std::nullopt},
      {"slash_refused", "../x", std::nullopt},
      {"non_ascii_refused", "ÄBC-1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    launcher->launched.clear();
    auto opened = commands::open_jira_issue(app(), c.key);
    if (c.url) {
      ASSERT_TRUE(opened) << opened.error();
      EXPECT_EQ(launcher->launched, (std::vector<std::vector<std::string>>{{"xdg-open", *c.url}}));
    } else {
      EXPECT_EQ(opened.error(), "invalid issue key");
      EXPECT_TRUE(launcher->launched.empty());
    }
  }
  // Without a configuration there is no base address, so even a valid key ends in a config error.
  remove_config();
  auto opened = commands::open_jira_issue(app(), "ABC-1");
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().starts_with("Config error: "));
}

// ---- goal, format, region

TEST_F(SettingsCommandsTest, stored_goal_table) {
  // The stored text must be a whole number from 1 to 14. A plus sign and leading zeros are
  // accepted, while a leading space, a minus sign or a fraction makes the goal count as not set,
  // without an error.
  struct Case {
    const char* stored;
    std::optional<std::uint32_t> goal;
  } cases[] = {{"7", 7},
               {"+7", 7},
               {"0007", 7},
               {"14", 14},
               {"0", std::nullopt},
               {"15", std::nullopt},
               {" 7", std::nullopt},
               {"-3", std::nullopt},
               {"7.5", std::nullopt},
               {"", std::nullopt}};
  EXPECT_EQ(commands::get_daily_goal(app()), std::nullopt);
  for (const auto& c : cases) {
    ASSERT_TRUE(cache::set_setting(db(), "daily-hours-goal", c.stored));
    EXPECT_EQ(commands::get_daily_goal(app()), c.goal) << "'" << c.stored << "'";
  }
}

TEST_F(SettingsCommandsTest, set_goal_range_and_event) {
  // Both sides of each limit: 0 and 15 are refused, 1 and 14 are stored.
  struct Case {
    std::uint32_t hours;
    bool stored;
  } cases[] = {{0, false}, {15, false}, {1, true}, {14, true}};
  ASSERT_TRUE(cache::set_setting(db(), "daily-hours-goal", "8"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hours);
    t.backend->clear();
    auto set = commands::set_daily_goal(app(), c.hours);
    if (!c.stored) {
      // A refused value is reported with the allowed range and raises no event, so listeners don't
      // reload for nothing.
      EXPECT_EQ(set.error(), "daily goal must be between 1 and 14 hours");
      EXPECT_TRUE(t.backend->events().empty());
      continue;
    }
    ASSERT_TRUE(set);
    EXPECT_EQ(*cache::get_setting(db(), "daily-hours-goal"), std::to_string(c.hours));
    ASSERT_EQ(t.backend->events().size(), 1u);
    EXPECT_EQ(t.backend->events()[0].name, "daily-goal-changed");
    // The event carries the new goal as a number, although the setting is stored as text.
    EXPECT_EQ(t.backend->events()[0].payload, c.hours);
  }
}

TEST(WidgetFormatText, only_exact_names_select_a_format) {
  using K = commands::WidgetFormatKind;
  // Matching is exact: capitals, a trailing space or an empty text fall back to the format with
  // seconds instead of giving an error.
  struct Case {
    const char* text;
    K kind;
  } cases[] = {{"hh:mm", K::hh_mm},    {"hm_long", K::hm_long},   {"h_long", K::h_long},
               {"HH:MM", K::hh_mm_ss}, {"hh:mm:ss", K::hh_mm_ss}, {"hh:mm ", K::hh_mm_ss},
               {"", K::hh_mm_ss}};
  for (const auto& c : cases) EXPECT_EQ(commands::widget_format_from_text(c.text), c.kind) << c.text;
}

TEST(RegionCode, from_language_names) {
  // The region is the two-letter part after the language, with a script such as Hans skipped and
  // an encoding or @ modifier cut off. An rg keyword wins over it: atzzzz gives AT from its first
  // two letters, while a lone a is too short and leaves US. The digits in es-419 name no country,
  // so there is no region.
  struct Case {
    const char* name;
    std::optional<std::string> region;
  } cases[] = {
      {"en-US", "US"},      {"zh-Hans-CN", "CN"},     {"sr-Latn-RS", "RS"},      {"en_GB.UTF-8", "GB"},
      {"de", std::nullopt}, {"es-419", std::nullopt}, {"en-US@rg=atzzzz", "AT"}, {"en-US@rg=a", "US"},
      {"en-us", "US"},      {"C", std::nullopt},      {"de_AT@euro", "AT"},
  };
  for (const auto& c : cases) EXPECT_EQ(commands::parse_region(c.name), c.region) << c.name;
}

TEST(RegionCode, language_variables_in_order) {
  // The order is LANGUAGE, LC_ALL, LC_MESSAGES, LANG, and an empty value counts as unset. LANGUAGE
  // can hold a list separated by colons, of which the first entry is used: pt_BR:en gives pt_BR.
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::optional<std::string> language;
  } cases[] = {
      {"language_first_entry", {{"LANGUAGE", "pt_BR:en"}, {"LC_ALL", "de_DE"}}, "pt_BR"},
      {"lc_all_before_lang", {{"LC_ALL", "fr_CA.UTF-8"}, {"LANG", "en_US"}}, "fr_CA.UTF-8"},
      {"lc_messages", {{"LC_MESSAGES", "it_IT"}, {"LANG", "en_US"}}, "it_IT"},
      {"empty_values_skipped", {{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LANG", "nl_BE"}}, "nl_BE"},
      {"nothing_set", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The lookup is passed in as a function, so the cases don't touch the environment of the test
    // process.
    auto env = [&](std::string_view name) -> std::optional<std::string> {
      auto it = c.env.find(std::string(name));
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(platform::preferred_ui_language(env), c.language) << c.name;
  }
}

// ---- connection settings

TEST_F(SettingsCommandsTest, save_and_test_refuse_base_urls_the_client_would_refuse) {
  struct Case {
    const char* name;
    const char* url;
    bool accepted;
  } cases[] = {
      {"https_site", "https://example.atlassian.net/", true},
      {"plain_http_to_another_host", "http://example.atlassian.net", false},
      {"userinfo", "https://user:pw@example.atlassian.net", false},
      {"not_a_url", "example.atlassian.net", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting without a config makes has_config below tell whether this very save wrote one.
    // After a refused row there is no file, so deleting an absent config has to count as success.
    remove_config();
    auto saved = commands::save_config(app(), c.url, "user@example.com", "secret-token-123", std::nullopt,
                                       std::nullopt);
    EXPECT_EQ(saved.has_value(), c.accepted);
    EXPECT_EQ(jira::has_config(), c.accepted);
    // Stops here for the accepted row, since testing that connection would send a request to a
    // host outside the test.
    if (c.accepted) continue;
    EXPECT_TRUE(saved.error().starts_with("Config error: ")) << saved.error();
    // The error text may be shown or logged, so it must hold neither the token nor the password
    // that was part of the URL.
    EXPECT_EQ(saved.error().find("secret-token-123"), std::string::npos);
    EXPECT_EQ(saved.error().find(":pw"), std::string::npos);
    auto tested = commands::test_connection(app(), c.url, "user@example.com", "secret-token-123");
    ASSERT_FALSE(tested);
    EXPECT_TRUE(tested.error().starts_with("Config error: "));
    EXPECT_EQ(tested.error().find("secret-token-123"), std::string::npos);
  }
}

TEST_F(SettingsCommandsTest, test_connection_answers_jira_refusal_and_stores_nothing) {
  remove_config();
  // The fault is used up by one request, so the first call sees the 401 and the second call, at
  // the end, succeeds with the same arguments.
  jira.fail_next(fakes::Fault::with_status(401, "nope"), 1, fakes::Route::Myself);
  auto tested = commands::test_connection(app(), jira.base_url() + "/", "a@b.c", "tok");
  ASSERT_FALSE(tested);
  EXPECT_EQ(tested.error(), "API error (401): nope");
  // Testing a connection must not save it: no config appears after the refusal.
  EXPECT_FALSE(jira::has_config());
  EXPECT_TRUE(commands::test_connection(app(), jira.base_url() + "/", "a@b.c", "tok"));
}

TEST_F(SettingsCommandsTest, config_view_without_and_with_file) {
  EXPECT_EQ(
      commands::to_json(commands::get_config()).dump(),
      fmt::format(R"({{"baseUrl":"{}","email":"user@example.com","apiToken":"token-1"}})", jira.base_url()));
  remove_config();
  EXPECT_EQ(commands::to_json(commands::get_config()).dump(), R"({"baseUrl":"","email":"","apiToken":""})");
  // An empty currency given to the save command is not stored, so the view has no currency key. A
  // file that itself holds an empty currency does show the key.
  ASSERT_TRUE(commands::save_config(app(), jira.base_url(), "e", "t", 50.0, ""));
  // The single event comes from the save command; deleting the config directly through the jira
  // functions above raised none.
  EXPECT_EQ(t.backend->event_names(), std::vector<std::string>{"config-changed"});
  EXPECT_EQ(
      commands::to_json(commands::get_config()).dump(),
      fmt::format(R"({{"baseUrl":"{}","email":"e","apiToken":"t","hourlyRate":50.0}})", jira.base_url()));
}

class ForgetConfigTest : public SettingsCommandsTest {
 protected:
  // Queues n creates whose starts lie one hour apart, so they are separate entries at different
  // times.
  void queue_unsynced(int n) {
    for (int i = 0; i < n; ++i)
      ASSERT_TRUE(cache::create_worklog_offline(db(), "acc-1", "10001", "ABC-1", now() - 3'600'000 * (i + 1),
                                                600, std::nullopt));
  }
};

// The owner's sign-in releases the hold: the writes go at once, not at the
// sync loop's next turn.
TEST_F(SettingsCommandsTest, releasing_the_hold_sends_the_waiting_writes) {
  jira.seed_issue(issue("10001", "ABC-1"));
  // The hold is set before the write is queued, so the first run of the waiting tasks has nothing
  // it may send.
  ASSERT_TRUE(commands::hold_pending_writes(app(), true));
  ASSERT_TRUE(
      cache::create_worklog_offline(db(), "acc-1", "10001", "ABC-1", now() - 3'600'000, 600, std::nullopt));
  t.runner->run_all();
  ASSERT_TRUE(jira.worklogs("10001").empty());
  ASSERT_TRUE(commands::hold_pending_writes(app(), false));
  // No sync loop runs in this test, so the write can reach the server only if releasing the hold
  // scheduled a pass itself.
  t.runner->run_all();
  EXPECT_EQ(jira.worklogs("10001").size(), 1u);
}

TEST_F(ForgetConfigTest, steps_in_order_after_the_sync_pass_emptied_the_queue) {
  // Two minutes without an issue give a draft when the timer is stopped, which is how the test
  // sees that forgetting the config stops the timer too.
  run_timer(timer::RunningTimer{std::nullopt, std::nullopt, now() - 120'000, "draft me"});
  ASSERT_TRUE(cache::set_setting(db(), "daily-hours-goal", "6"));
  // Values other than the defaults, so that the reset checked below can be seen.
  status->cached_count = 9;
  status->last_synced_at = 5;
  ASSERT_TRUE(commands::forget_config(app(), false));
  // The timer is stopped and its draft kept before the config change is announced, so a page
  // reacting to the last event finds the draft already stored.
  EXPECT_EQ(t.backend->event_names(),
            (std::vector<std::string>{"worklog-saved", "draft-kept", "config-changed"}));
  EXPECT_FALSE(jira::has_config());
  EXPECT_EQ(commands::to_json(commands::get_sync_status(*status)).dump(),
            R"({"isSyncing":false,"lastSyncedAt":null,"cachedCount":0,"error":null})");
  EXPECT_EQ(*cache::get_setting(db(), "last_cached_count"), "0");
  // The goal is a preference and not Jira data, so it outlives the forgotten connection.
  EXPECT_EQ(*cache::get_setting(db(), "daily-hours-goal"), "6");
  auto kept = cache::take_kept_drafts(db());
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->size(), 1u);  // the forgotten store still hands the draft over
  EXPECT_EQ((*kept)[0].comment, "draft me");
}

TEST_F(ForgetConfigTest, unsynced_writes_are_never_dropped_without_consent) {
  struct Case {
    const char* name;
    int waiting;
    bool consent;
    std::optional<std::string> error;
  } cases[] = {
      {"one_change_refused", 1, false, "1 change is not in Jira yet"},
      {"several_changes_refused", 3, false, "3 changes are not in Jira yet"},
      {"consent_goes_on", 3, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The config is written again for each row, because a row that goes through deletes it.
    write_config();
    // Refused rows leave their writes queued. Without this the second row would count 1 + 3 = 4
    // waiting changes instead of 3.
    ASSERT_TRUE(cache::clear_cache(db()));
    set_online(false);  // the pass can send nothing
    queue_unsynced(c.waiting);
    t.backend->clear();
    auto forgot = commands::forget_config(app(), c.consent, std::chrono::milliseconds(2000));
    if (c.error) {
      ASSERT_FALSE(forgot);
      EXPECT_EQ(forgot.error(), *c.error);
      EXPECT_TRUE(jira::has_config());
      EXPECT_EQ(cache::pending_write_counts(db())->pending, c.waiting);
      // A refused attempt may announce the queue or stay silent, but it must not announce a config
      // change or a stopped timer.
      EXPECT_TRUE(t.backend->event_names().empty() ||
                  t.backend->event_names() == std::vector<std::string>{"pending-writes-changed"});
    } else {
      ASSERT_TRUE(forgot) << forgot.error();
      EXPECT_FALSE(jira::has_config());
      // With consent the queued writes are dropped together with the config, although none of them
      // reached Jira.
      EXPECT_EQ(cache::pending_write_counts(db())->pending, 0);
    }
  }
}

TEST_F(ForgetConfigTest, a_sync_pass_already_running_is_waited_for_before_deciding) {
  using namespace std::chrono_literals;
  // The create is delayed by 1.5 seconds. A wait of 10 seconds outlasts it, so the queue is empty
  // when the decision falls; a wait of 300 ms ends while the write still counts as unsent.
  struct Case {
    const char* name;
    std::chrono::milliseconds wait;
    std::optional<std::string> error;
  } cases[] = {
      {"pass_ends_within_the_wait", 10s, std::nullopt},
      {"pass_outlasts_the_wait", 300ms, "1 change is not in Jira yet"},
  };
  jira.seed_issue(issue("10001", "ABC-1"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_config();
    ASSERT_TRUE(cache::clear_cache(db()));
    queue_unsynced(1);
    // The server keeps its requests and worklogs from the earlier row, so both counts are taken as
    // a starting point to compare with.
    const std::size_t posted = jira.request_count(fakes::Route::AddWorklog);
    const std::size_t held = jira.all_worklogs().size();
    // 1.5 seconds is below both client time-outs of the fixture, 2 and 3 seconds, so the create is
    // slow but still succeeds.
    jira.fail_next(fakes::Fault::delayed(1500ms), 1, fakes::Route::AddWorklog);
    std::thread pass([this] { sync::sync_pass(app()); });
    // Waits until the request has reached the server, which proves that the pass is in the middle
    // of sending. The limit of 5 seconds keeps a pass that never sends from hanging the test.
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (jira.request_count(fakes::Route::AddWorklog) == posted && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(5ms);
    // Read before the command is called, because the pass may be over by the time the command
    // returns.
    const bool on_its_way = sync_pass->running.load();
    auto forgot = commands::forget_config(app(), false, c.wait);
    // Joined before any ASSERT: a failing one returns from the test, and destroying a thread that
    // is still joinable ends the whole process.
    pass.join();
    ASSERT_TRUE(on_its_way) << "the create was still on its way";
    if (c.error) {
      ASSERT_FALSE(forgot);
      EXPECT_EQ(forgot.error(), *c.error);
      EXPECT_TRUE(jira::has_config());
    } else {
      ASSERT_TRUE(forgot) << forgot.error();
      EXPECT_FALSE(jira::has_config());
      EXPECT_EQ(cache::pending_write_counts(db())->pending, 0);
    }
    // Holds for both rows: the delayed create arrives in the end even where forgetting was
    // refused, and no second pass sends it again.
    EXPECT_EQ(jira.all_worklogs().size(), held + 1);  // sent once
  }
}

// ---- current user

TEST_F(SettingsCommandsTest, current_user_fetches_the_large_avatar_and_stores_it) {
  fakes::FakeUser user;
  user.account_id = "acc-9";
  user.display_name = "Nine";
  // Jira offers the 48-pixel picture, but the fake server is given one under the 128 path, so the
  // test passes only if the URL is rewritten before the download.
  user.avatar_urls = {{"48x48", jira.base_url() + "/avatar/48?s=48"}};
  jira.set_myself(user);
  jira.set_avatar("/avatar/128", "PNGDATA", "image/png");
  auto me = commands::get_current_user(app());
  ASSERT_TRUE(me) << me.error();
  // The picture is embedded as a data URL: the 7 bytes of PNGDATA become 12 base64 characters, the
  // last two of them padding.
  EXPECT_EQ(
      commands::to_json(*me).dump(),
      R"({"accountId":"acc-9","displayName":"Nine","avatarDataUrl":"data:image/png;base64,UE5HREFUQQ=="})");
  // The fetched id is also remembered in memory, and the picture in the settings.
  EXPECT_EQ(account->id, "acc-9");
  EXPECT_EQ(*cache::get_setting(db(), "user_avatar"), "data:image/png;base64,UE5HREFUQQ==");
  const auto avatar_requests = jira.requests(fakes::Route::Avatar);
  ASSERT_FALSE(avatar_requests.empty());
  EXPECT_EQ(avatar_requests[0].query, "s=128");
}

TEST_F(SettingsCommandsTest, avatar_on_another_origin_gets_no_credentials) {
  // A second server on loopback has its own port, which makes it another origin than the
  // configured Jira.
  fakes::FakeJira other;
  other.start();
  other.set_avatar("/a/128", "IMG", "image/png");
  fakes::FakeUser user;
  user.avatar_urls = {{"48x48", other.base_url() + "/a/48"}};
  jira.set_myself(user);
  (void)commands::get_current_user(app());
  // The avatar address comes from the server's answer, so the Authorization header must not follow
  // it to a different origin.
  for (const auto& r : other.requests()) EXPECT_FALSE(r.header("authorization")) << r.path;
  other.stop();
}

TEST_F(SettingsCommandsTest, current_user_offline_and_error_table) {
  // This is the user the offline and dropped-connection rows fall back to.
  ASSERT_TRUE(cache::set_setting(db(), "account_id", "stored-id"));
  // A dropped connection means Jira wasn't reached: the stored user is answered and the state
  // turns offline. A 401 is still an answer from Jira, so it is passed on as an error and the
  // state stays online.
  struct Case {
    const char* name;
    bool online_before;
    std::optional<fakes::Fault> fault;
    std::optional<std::string> account;  // the answered id; none: an error
    bool online_after;
  } cases[] = {
      {"offline_answers_stored_user_without_request", false, std::nullopt, "stored-id", false},
      {"dropped_connection_falls_back_and_marks_offline", true, fakes::Fault::of(fakes::FaultKind::Drop),
       "stored-id", false},
      {"unauthorised_is_an_api_error_and_online", true, fakes::Fault::with_status(401, "no"), std::nullopt,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_online(c.online_before);
    jira.clear_requests();
    if (c.fault) jira.fail_next(*c.fault, 1, fakes::Route::Myself);
    // Cleared so that an id remembered from an earlier row can't stand in for the stored one.
    account->id.reset();
    auto me = commands::get_current_user(app());
    EXPECT_EQ(me.has_value(), c.account.has_value());
    if (me) {
      EXPECT_EQ(me->account_id, *c.account);
    } else {
      EXPECT_EQ(me.error(), "API error (401): no");
    }
    if (!c.online_before) {
      // When already offline, the command must not even try; otherwise the user would wait for a
      // time-out.
      EXPECT_EQ(jira.request_count(), 0u);
    }
    EXPECT_EQ(online(), c.online_after);
  }
}

TEST(AvatarUrl, plain_text_replacements) {
  EXPECT_EQ(commands::large_avatar_url("https://x/a/48?s=48"), "https://x/a/128?s=128");
  // The replacement knows nothing of where a number ends, so 481 in a path turns into 1281.
  EXPECT_EQ(commands::large_avatar_url("https://x/481/b"), "https://x/1281/b");
}

}  // namespace
}  // namespace quillo::testing
