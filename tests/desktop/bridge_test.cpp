/*
 * Drives the bridge between the pages and the program as a page would: a window label, an origin,
 * a command name and JSON arguments go in, and answers come out. The fixture's call() invokes a
 * command, plays the queued work and returns whatever answers arrived, so the tests can check both
 * their content and their number. Names of the form "plugin:x|y" are served by the bridge's
 * plugins, other names by the handler a test installs. Tests that need other options build a new
 * bridge and must register the origin again.
 */
#include "desktop/bridge.h"

#include <gtest/gtest.h>

#include "desktop/app_context.h"
#include "test_support.h"

namespace quillo::desktop {
namespace {

using quillo::testing::TempDir;
using quillo::testing::TestApp;

constexpr std::string_view kOrigin = "http://127.0.0.1:1";

// The test framework builds a fresh fixture for each test, so handlers, store contents and
// resource ids do not carry over.
class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() {
    Bridge::Options options;
    options.permissions = build_app_context().permissions;
    options.store = std::make_shared<StorePlugin>(tmp_.path() / "store");
    // Calls from labels outside this list are refused, as "settings" is further down.
    options.windows = {"main", "tray-popover"};
    bridge_ = std::make_shared<Bridge>(t_.app, std::move(options));
    bridge_->add_own_origin(std::string(kOrigin));
  }

  // Invokes and plays the event loop; answers every answer the call got.
  std::vector<Answer> call(std::string_view label, std::string_view command, Json args = Json::object(),
                           std::string_view origin = kOrigin) {
    // The vector is shared with the reply callback because an answer may still come after this
    // function has returned, when a plain local would be gone.
    auto answers = std::make_shared<std::vector<Answer>>();
    bridge_->invoke(label, origin, command, std::move(args), {},
                    Reply([answers](Answer a) { answers->push_back(std::move(a)); }));
    // A handler may answer from a spawned task, so the queued work has to run before the answers
    // are read. Only answers that arrived by then are in the returned copy.
    t_.backend->run_posted();
    t_.runner->run_all();
    return *answers;
  }

  // Members are destroyed in reverse order: the bridge first, then the app it refers to, and last
  // the folder that holds the store.
  TempDir tmp_;
  TestApp t_;
  std::shared_ptr<Bridge> bridge_;
};

TEST_F(BridgeTest, application_commands_reach_the_handler) {
  // Returning false means the command is not the handler's, and the caller gets "not found".
  // Returning true takes the command over, even if the answer comes later.
  bridge_->set_invoke_handler([](const Invocation& call, const Reply& reply) {
    if (call.command != "get_timer_state") return false;
    reply.ok(Json{{"isRunning", false}, {"label", call.label}});
    return true;
  });
  auto answers = call("tray-popover", "get_timer_state");
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_TRUE(answers[0]);
  EXPECT_EQ((*answers[0])["label"], "tray-popover");
}

TEST_F(BridgeTest, every_call_gets_exactly_one_answer) {
  bridge_->set_invoke_handler([this](const Invocation& call, const Reply& reply) {
    if (call.command == "throws") throw std::runtime_error("boom");
    if (call.command == "drops") return true;  // handled, but never answered
    if (call.command == "twice") {
      reply.ok(1);
      reply.ok(2);
      return true;
    }
    if (call.command == "later") {
      // The task holds its own copy of the reply. Without one, the last copy would go when the
      // handler returns and answer with an error before the task runs.
      t_.app.spawn([reply] { reply.ok("done"); });
      return true;
    }
    return false;
  });
  struct Case {
    const char* name;
    const char* command;
    Answer expected;
  };
  // The page gets only "command failed" for a throw; the exception's text goes to the failure
  // reporter instead, as a later test shows.
  const Case cases[] = {
      {"unknown name", "get_timer_State", std::unexpected(Json("Command get_timer_State not found"))},
      {"handler throws", "throws", std::unexpected(Json("command failed"))},
      {"handler drops its reply", "drops", std::unexpected(Json("command ended without an answer"))},
      {"second answer is dropped", "twice", Json(1)},
      {"answer from a task", "later", Json("done")},
  };
  for (const auto& c : cases) {
    auto answers = call("main", c.command);
    ASSERT_EQ(answers.size(), 1u) << c.name;
    EXPECT_EQ(answers[0], c.expected) << c.name;
  }
}

TEST_F(BridgeTest, without_handler_every_command_is_not_found) {
  auto answers = call("main", "stop_timer");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], Answer(std::unexpected(Json("Command stop_timer not found"))));
}

TEST_F(BridgeTest, refused_plugin_commands_do_not_run) {
  auto rid = call("main", "plugin:store|load", {{"path", "user-data.bin"}});
  ASSERT_TRUE(rid[0]);
  // The value is set before the refused clear, so that finding it afterwards proves the clear did
  // nothing.
  call("main", "plugin:store|set", {{"rid", *rid[0]}, {"key", "k"}, {"value", "v"}});
  auto cleared = call("main", "plugin:store|clear", {{"rid", *rid[0]}});
  ASSERT_EQ(cleared.size(), 1u);
  EXPECT_FALSE(cleared[0]);
  // The read comes from the other window with the same resource id, so a store opened by one
  // window can be used by both.
  auto got = call("tray-popover", "plugin:store|get", {{"rid", *rid[0]}, {"key", "k"}});
  EXPECT_EQ(got[0], Answer(Json{{"value", "v"}, {"exists", true}}));
  EXPECT_FALSE(call("main", "plugin:window|show")[0]);
  EXPECT_FALSE(call("main", "plugin:window|set_focus")[0]);
}

TEST_F(BridgeTest, unknown_window_or_foreign_origin_reaches_nothing) {
  // The handler accepts any command, so the flag would turn true if a single application call got
  // past the label and origin checks.
  bool ran = false;
  bridge_->set_invoke_handler([&ran](const Invocation&, const Reply& reply) {
    ran = true;
    reply.ok(nullptr);
    return true;
  });
  EXPECT_FALSE(call("settings", "get_timer_state")[0]);
  EXPECT_FALSE(call("settings", "plugin:app|version")[0]);
  EXPECT_FALSE(call("main", "get_timer_state", Json::object(), "http://evil.example")[0]);
  EXPECT_FALSE(ran);
}

TEST_F(BridgeTest, front_end_plugin_calls_answer) {
  // The version is written out here and again in the updater test, so both follow when the
  // program's version changes.
  EXPECT_EQ(call("main", "plugin:app|version")[0], Answer(Json("1.0.9")));
  // Without updater settings the check succeeds with null, meaning no offer, and is not an error.
  EXPECT_EQ(call("main", "plugin:updater|check")[0], Answer(Json(nullptr)));
  EXPECT_TRUE(call("main", "plugin:event|listen", {{"event", "config-changed"}})[0]);
  EXPECT_EQ(call("main", "plugin:event|unlisten", {{"event", "config-changed"}, {"eventId", 1}})[0],
            Answer(Json(nullptr)));
  EXPECT_EQ(call("main", "plugin:deep-link|get_current")[0], Answer(Json(nullptr)));
  // Without a desktop the process and window commands answer errors, never silence.
  EXPECT_FALSE(call("main", "plugin:process|restart")[0]);
  EXPECT_FALSE(call("main", "plugin:window|minimize")[0]);
}

TEST_F(BridgeTest, updater_check_answers_the_offer_of_the_manifest) {
  Bridge::Options options;
  options.permissions = build_app_context().permissions;
  options.windows = {"main"};
  options.updater_settings = {{"endpoints", {"https://updates.example/api/updates/latest.json"}},
                              {"pubkey", ""}};
  // The fixed manifest replaces the network. Its 1.2.0 is above the running 1.0.9, so the check
  // makes an offer instead of answering null.
  options.update_fetch = [](const std::string&) -> std::expected<std::string, UpdateError> {
    return Json{{"version", "1.2.0"}, {"notes", ""}, {"url", "https://u/p"}, {"signature", "s"}}.dump();
  };
  bridge_ = std::make_shared<Bridge>(t_.app, std::move(options));
  bridge_->add_own_origin(std::string(kOrigin));
  auto answers = call("main", "plugin:updater|check");
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_TRUE(answers[0]);
  EXPECT_EQ((*answers[0])["version"], "1.2.0");
  EXPECT_EQ((*answers[0])["currentVersion"], "1.0.9");
  EXPECT_TRUE((*answers[0])["rid"].is_number_unsigned());
  struct Case {
    const char* name;
    Json args;
    std::string error;
  };
  // The second case needs an id other than the offer's. The third uses the offer's real id, so
  // that the lookup succeeds and the channel value is what fails.
  const Case cases[] = {
      {"no resource id", Json::object(), "invalid resource id"},
      {"unknown resource id", {{"rid", 5}}, "no such update offer: 5"},
      {"progress channel of another form",
       {{"rid", (*answers[0])["rid"]}, {"onEvent", "progress"}},
       "invalid channel value `\"progress\"`, expected a string in the `__CHANNEL__:ID` format"},
  };
  for (const auto& c : cases) {
    auto install = call("main", "plugin:updater|download_and_install", c.args);
    ASSERT_EQ(install.size(), 1u) << c.name;
    ASSERT_FALSE(install[0]) << c.name;
    EXPECT_EQ(install[0].error(), Json(c.error)) << c.name;
  }
}

TEST_F(BridgeTest, deep_link_get_current_answers_the_link_the_program_was_opened_with) {
  EXPECT_EQ(call("main", "plugin:deep-link|get_current")[0], Answer(Json(nullptr)));
  Bridge::Options options;
  options.permissions = build_app_context().permissions;
  options.windows = {"main"};
  options.deep_links = std::make_shared<DeepLinks>();
  // The refused link is opened first to show that it is not kept: the answer below holds the
  // quillo link alone. Both are opened before the bridge exists, as when a link starts the
  // program.
  EXPECT_FALSE(options.deep_links->open("https://example.com/"));
  EXPECT_TRUE(options.deep_links->open("quillo://open?view=goals"));
  bridge_ = std::make_shared<Bridge>(t_.app, std::move(options));
  bridge_->add_own_origin(std::string(kOrigin));
  EXPECT_EQ(call("main", "plugin:deep-link|get_current")[0],
            Answer(Json::array({"quillo://open?view=goals"})));
}

// The reporter lambda captures nothing, so the lines it gathers need static storage. They outlive
// a test, hence the clear() before use.
std::vector<std::string>& reported() {
  static std::vector<std::string> lines;
  return lines;
}

TEST_F(BridgeTest, failures_at_entry_points_reach_the_failure_reporter) {
  reported().clear();
  platform::set_failure_reporter([](std::string_view where, std::string_view what) {
    // Both views are copied into a string at once, as the text behind them need not outlast the
    // call.
    reported().push_back(std::string(where) + ": " + std::string(what));
  });
  bridge_->set_invoke_handler(
      [](const Invocation&, const Reply&) -> bool { throw std::runtime_error("boom"); });
  call("main", "get_config");
  t_.app.spawn([] { throw std::logic_error("task boom"); });
  // call() has already played its queue, so the task spawned after it needs a run of its own.
  t_.runner->run_all();
  // The reporter is reset before the check so that later tests do not write into these lines. An
  // ASSERT above this point could return early and leave it set.
  platform::set_failure_reporter(nullptr);
  EXPECT_EQ(reported(), (std::vector<std::string>{"command get_config: boom", "task: task boom"}));
}

TEST(ChannelRef, parses_only_the_channel_form) {
  EXPECT_EQ(parse_channel_ref(Json("__CHANNEL__:17")), 17u);
  // The bad forms are an empty id, a non-digit, a wrong prefix and two values that are not
  // strings. The error quotes the value as JSON, so a string keeps its quotes and null appears
  // bare.
  for (Json bad :
       {Json("__CHANNEL__:"), Json("__CHANNEL__:x1"), Json("CHANNEL:1"), Json(17), Json(nullptr)}) {
    auto r = parse_channel_ref(bad);
    ASSERT_FALSE(r) << bad.dump();
    EXPECT_EQ(r.error(),
              "invalid channel value `" + bad.dump() + "`, expected a string in the `__CHANNEL__:ID` format");
  }
}

TEST(ReplyTest, copies_share_one_answer_and_the_last_copy_answers_when_dropped) {
  // Declared outside the block because the callback writes to it while the replies are being
  // destroyed at the block's end.
  std::vector<Answer> answers;
  {
    Reply reply([&answers](Answer a) { answers.push_back(std::move(a)); });
    Reply copy = reply;
    // Neither copy has answered, and both go at the closing brace. One answer, not two, shows that
    // the state is shared and only the last copy acts.
    EXPECT_FALSE(copy.answered());
  }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], Answer(std::unexpected(Json("command ended without an answer"))));
}

}  // namespace
}  // namespace quillo::desktop
