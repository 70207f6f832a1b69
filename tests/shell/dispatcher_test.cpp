#include "shell/dispatcher.h"

#include <gtest/gtest.h>

#include <future>
#include <ostream>
#include <set>
#include <thread>

#include "cache/pending_writes.h"
#include "cache/settings.h"
#include "desktop/app_context.h"
#include "desktop/bridge.h"
#include "platform/runtime.h"
#include "shell_fixture.h"

namespace quillo::shell {
namespace {

using platform::Json;
using quillo::testing::ShellFixture;

// The front end's commands plus take_kept_drafts and keep_draft, which hand over
// and keep drafts, and arm_sign_in, which arms a browser sign-in.
TEST(CommandTable, holds_fifty_nine_uniquely_named_commands_thirty_four_synchronous) {
  const auto& table = command_table();
  ASSERT_EQ(table.size(), 59U);
  std::set<std::string> names;
  int sync = 0;
  for (const auto& row : table) {
    names.insert(row.name);
    if (row.kind == CommandKind::sync) ++sync;
  }
  EXPECT_EQ(names.size(), 59U);
  EXPECT_EQ(sync, 34);
  for (const auto& row : table) EXPECT_EQ(find_command(row.name), &row) << row.name;
}

// One call with its arguments and the exact answer text it must get, or
// "reaches body" when argument reading must pass.
struct ArgCase {
  const char* name;
  const char* command;
  const char* args;   // JSON
  const char* error;  // nullptr: the arguments are accepted
};

// Rows print by name in test output.
void PrintTo(const ArgCase& row, std::ostream* out) { *out << row.name; }

constexpr const char* kAccepted = nullptr;

class ArgumentReading : public ShellFixture, public ::testing::WithParamInterface<ArgCase> {};

TEST_P(ArgumentReading, accepts_or_rejects_with_the_exact_text) {
  const auto& c = GetParam();
  auto result = call(c.command, Json::parse(c.args));
  ASSERT_TRUE(result.handled);
  std::string error = error_of(result);
  if (c.error == kAccepted) {
    EXPECT_EQ(error.rfind("invalid args", 0), std::string::npos) << error;
  } else {
    EXPECT_EQ(error, c.error);
  }
  EXPECT_TRUE(every_call_answered_once());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ArgumentReading,
    ::testing::Values(
        ArgCase{
            "MissingRequiredKey", "update_timer_start", "{}",
            "invalid args `startedAtMs` for command `update_timer_start`: command update_timer_start missing "
            "required key startedAtMs"},
        ArgCase{"NullForRequired", "update_timer_start", R"({"startedAtMs":null})",
                "invalid args `startedAtMs` for command `update_timer_start`: invalid type: null, expected a "
                "64-bit "
                "signed integer"},
        ArgCase{"StringForInteger", "update_timer_start", R"({"startedAtMs":"5"})",
                "invalid args `startedAtMs` for command `update_timer_start`: invalid type: string \"5\", "
                "expected "
                "a 64-bit signed integer"},
        ArgCase{
            "FractionForInteger", "update_timer_start", R"({"startedAtMs":1.5})",
            "invalid args `startedAtMs` for command `update_timer_start`: invalid type: floating point 1.5, "
            "expected a 64-bit signed integer"},
        ArgCase{"IntegerAboveSignedRange", "update_timer_start", R"({"startedAtMs":9223372036854775808})",
                "invalid args `startedAtMs` for command `update_timer_start`: invalid value: integer "
                "9223372036854775808, expected a 64-bit signed integer"},
        ArgCase{"NegativeSignedIntegerAccepted", "update_timer_start", R"({"startedAtMs":-5})", kAccepted},
        ArgCase{"OptionalIntegerNull", "start_timer", R"({"startedAtMs":null})", kAccepted},
        ArgCase{"OptionalIntegerAbsent", "start_timer", R"({})", kAccepted},
        ArgCase{
            "OptionalTextWrongType", "start_timer", R"({"issueKey":7})",
            "invalid args `issueKey` for command `start_timer`: invalid type: integer 7, expected a string"},
        ArgCase{"NegativeUnsigned", "create_worklog", R"({"issueId":"1","startedAtMs":0,"durationSec":-60})",
                "invalid args `durationSec` for command `create_worklog`: invalid value: integer -60, "
                "expected an "
                "unsigned 64-bit integer"},
        ArgCase{"ZeroUnsignedReachesBody", "create_worklog",
                R"({"issueId":"1","startedAtMs":0,"durationSec":0})", kAccepted},
        ArgCase{"U32AboveRange", "set_daily_goal", R"({"hours":4294967296})",
                "invalid args `hours` for command `set_daily_goal`: invalid value: integer 4294967296, "
                "expected an "
                "unsigned 32-bit integer"},
        ArgCase{"U32Negative", "set_daily_goal", R"({"hours":-1})",
                "invalid args `hours` for command `set_daily_goal`: invalid value: integer -1, expected an "
                "unsigned "
                "32-bit integer"},
        ArgCase{"U32InRange", "set_daily_goal", R"({"hours":20})", kAccepted},
        ArgCase{"OptionalU32Fraction", "get_recent_issues", R"({"limit":2.5})",
                "invalid args `limit` for command `get_recent_issues`: invalid type: floating point 2.5, "
                "expected "
                "an unsigned 32-bit integer"},
        ArgCase{
            "BooleanFromString", "get_worklog_range",
            R"({"startDate":"2024-01-01","endDate":"2024-01-02","startMs":0,"endMs":1,"forceFresh":"yes"})",
            "invalid args `forceFresh` for command `get_worklog_range`: invalid type: string \"yes\", "
            "expected "
            "a boolean"},
        ArgCase{"NumberFraction", "save_config",
                R"({"baseUrl":"u","email":"e","apiToken":"t","hourlyRate":12.5})", kAccepted},
        ArgCase{"NumberInteger", "save_config",
                R"({"baseUrl":"u","email":"e","apiToken":"t","hourlyRate":12})", kAccepted},
        ArgCase{"NumberNull", "save_config",
                R"({"baseUrl":"u","email":"e","apiToken":"t","hourlyRate":null})", kAccepted},
        ArgCase{
            "NumberAsString", "save_config",
            R"({"baseUrl":"u","email":"e","apiToken":"t","hourlyRate":"12"})",
            "invalid args `hourlyRate` for command `save_config`: invalid type: string \"12\", expected a "
            "number"},
        ArgCase{
            "FirstFailingArgumentOnly", "move_worklog",
            R"({"oldWorklogId":"w","oldIssueKey":"K-1","startedAtMs":0,"durationSec":60})",
            "invalid args `oldIssueId` for command `move_worklog`: command move_worklog missing required key "
            "oldIssueId"},
        ArgCase{"IssueListNotAList", "upsert_issues_batch", R"({"issues":{"issueKey":"A-1"}})",
                "invalid args `issues` for command `upsert_issues_batch`: invalid type: a map, expected a "
                "sequence "
                "of issues"},
        ArgCase{"IssueListValid", "upsert_issues_batch",
                R"({"issues":[{"issueKey":"A-1","issueId":"10","summary":"s","timeSpent":60}]})", kAccepted},
        ArgCase{
            "ChannelWithoutPrefix", "refresh_cache", R"({"onEvent":"7"})",
            "invalid args `onEvent` for command `refresh_cache`: invalid channel value `\"7\"`, expected a "
            "string in the `__CHANNEL__:ID` format"},
        ArgCase{"ChannelNotText", "refresh_cache", R"({"onEvent":7})",
                "invalid args `onEvent` for command `refresh_cache`: invalid channel value `7`, expected a "
                "string "
                "in the `__CHANNEL__:ID` format"},
        ArgCase{"ChannelValid", "refresh_cache", R"({"onEvent":"__CHANNEL__:12","issueLimit":null})",
                kAccepted},
        ArgCase{"ExtraKeysIgnored", "get_timer_state", R"({"db":1,"app":"x","timer":null})", kAccepted},
        ArgCase{"ExtraKeysIgnoredWithArguments", "update_timer_comment", R"({"comment":"c","app":{}})",
                kAccepted}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ShellFixture, bytes_payload_is_rejected_for_commands_that_read_arguments) {
  auto rejected = call("update_timer_start", Json::binary({1, 2, 3}));
  EXPECT_EQ(error_of(rejected),
            "invalid args `startedAtMs` for command `update_timer_start`: command update_timer_start "
            "expected a value "
            "for key startedAtMs but the IPC call used a bytes payload");
  auto accepted = call("get_timer_state", Json::binary({1, 2, 3}));
  EXPECT_EQ(error_of(accepted), "");
}

TEST_F(ShellFixture, rejected_arguments_leave_the_timer_unchanged) {
  ASSERT_EQ(
      error_of(call("start_timer", Json{{"issueKey", "A-1"}, {"issueId", "10"}, {"startedAtMs", 1000}})), "");
  EXPECT_NE(error_of(call("update_timer_start", Json{{"startedAtMs", "late"}})), "");
  auto state = ok_of(call("get_timer_state"));
  EXPECT_EQ(state["isRunning"], true);
  EXPECT_EQ(state["startedAt"], 1000);
  EXPECT_EQ(state["issueKey"], "A-1");
}

TEST_F(ShellFixture, start_timer_without_start_uses_now) {
  ASSERT_EQ(error_of(call("start_timer", Json{{"issueKey", "A-1"}, {"startedAtMs", nullptr}})), "");
  auto state = ok_of(call("get_timer_state"));
  EXPECT_EQ(state["startedAt"], test_.clock->now_ms());
}

TEST_F(ShellFixture, negative_duration_stores_nothing) {
  EXPECT_NE(
      error_of(call("create_worklog", Json{{"issueId", "1"}, {"startedAtMs", 0}, {"durationSec", -60}})), "");
  auto counts = cache::pending_write_counts(*states_.db);
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->pending, 0);
}

// A page that could not store a stopped timer's draft hands it to the core; the
// main window takes it over once, announced by "draft-kept".
TEST_F(ShellFixture, kept_draft_from_a_page_is_announced_and_handed_over_once) {
  ASSERT_EQ(
      error_of(call("keep_draft", Json{{"startedAtMs", 5000}, {"durationSec", 150}, {"comment", "notes"}})),
      "");
  ASSERT_EQ(
      error_of(call("keep_draft", Json{{"startedAtMs", 9000}, {"durationSec", 61}, {"comment", nullptr}})),
      "");
  int announced = 0;
  for (const auto& e : test_.backend->events()) announced += e.name == "draft-kept" ? 1 : 0;
  EXPECT_EQ(announced, 2);
  EXPECT_EQ(ok_of(call("take_kept_drafts")).dump(),
            R"([{"comment":"notes","durationSec":150,"id":1,"startedAtMs":5000},)"
            R"({"comment":null,"durationSec":61,"id":2,"startedAtMs":9000}])");
  EXPECT_EQ(ok_of(call("take_kept_drafts")).dump(), "[]");
  EXPECT_NE(error_of(call("keep_draft", Json{{"startedAtMs", 1}, {"durationSec", -1}})), "");
  EXPECT_EQ(ok_of(call("take_kept_drafts")).dump(), "[]");
}

TEST_F(ShellFixture, every_command_is_reachable_and_answered_exactly_once) {
  for (const auto& row : command_table()) {
    if (row.name == "quit_app") continue;  // asks the loop to end; covered on its own
    auto c = call(row.name);
    EXPECT_TRUE(c.handled) << row.name;
    std::string error = error_of(c);
    bool has_required = false;
    for (const auto& arg : row.args) has_required = has_required || !arg.optional;
    if (has_required) {
      EXPECT_EQ(error.rfind("invalid args `" + row.args.front().key + "`", 0), 0U)
          << row.name << ": " << error;
    }
  }
  EXPECT_TRUE(every_call_answered_once());
}

TEST_F(ShellFixture, unknown_names_are_not_handled) {
  for (const char* name : {"Get_timer_state", "get-timer-state", "GET_TIMER_STATE", "get_timer_state ", "",
                           "plugin:store|get"}) {
    auto c = call(name);
    EXPECT_FALSE(c.handled) << name;
    EXPECT_FALSE(c.answer->has_value()) << name;
  }
}

TEST_F(ShellFixture, bridge_answers_command_not_found_for_case_and_dash_variants) {
  auto context = desktop::build_app_context();
  desktop::Bridge::Options options;
  options.permissions = context.permissions;
  for (const auto& window : context.windows) options.windows.insert(window.label);
  auto bridge = std::make_shared<desktop::Bridge>(test_.app, std::move(options));
  bridge->set_invoke_handler(invoke_handler);
  bridge->add_own_origin("http://127.0.0.1:9");
  for (const std::string name : {"Get_timer_state", "get-timer-state"}) {
    std::optional<desktop::Answer> answer;
    bridge->invoke("main", "http://127.0.0.1:9", name, Json::object(), {},
                   desktop::Reply([&](desktop::Answer a) { answer = a; }));
    test_.backend->run_posted();
    ASSERT_TRUE(answer.has_value()) << name;
    ASSERT_FALSE(answer->has_value());
    EXPECT_EQ(answer->error(), "Command " + name + " not found");
  }
}

TEST_F(ShellFixture, command_whose_state_is_missing_answers_an_error_never_a_silent_success) {
  quillo::testing::TestApp bare;
  for (std::string name :
       {"get_timer_state", "get_connectivity", "get_pending_writes_summary", "stop_timer"}) {
    desktop::Invocation invocation{bare.app, "main", name, Json::object(), {}};
    std::optional<desktop::Answer> answer;
    EXPECT_TRUE(invoke_handler(invocation, desktop::Reply([&](desktop::Answer a) { answer = a; })));
    drain(bare);
    ASSERT_TRUE(answer.has_value()) << name;
    ASSERT_FALSE(answer->has_value()) << name;
    EXPECT_EQ(answer->error(), "command `" + name + "` failed");
  }
  Json icon = {{"palette", "quillo"}, {"dark", false}};
  desktop::Invocation invocation{bare.app, "main", "set_app_icon", icon, {}};
  std::optional<desktop::Answer> answer;
  EXPECT_TRUE(invoke_handler(invocation, desktop::Reply([&](desktop::Answer a) { answer = a; })));
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->has_value());
}

TEST_F(ShellFixture, throwing_command_is_answered_once_as_an_error) {
  // A handle without the states: the command's state lookup throws inside the boundary.
  quillo::testing::TestApp bare;
  desktop::Invocation invocation{bare.app, "main", "stop_timer", Json::object(), {}};
  int answers = 0;
  std::string text;
  {
    desktop::Reply reply([&](desktop::Answer a) {
      ++answers;
      if (!a) text = a.error().get<std::string>();
    });
    EXPECT_TRUE(invoke_handler(invocation, reply));
  }
  drain(bare);
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(text, "command `stop_timer` failed");
}

TEST_F(ShellFixture, quit_app_stops_the_timer_before_asking_for_exit) {
  test_.clock->set(1'700'000'000'000);
  ASSERT_EQ(error_of(call(
                "start_timer",
                Json{{"issueKey", "A-1"}, {"issueId", "10"}, {"startedAtMs", 1'700'000'000'000 - 120'000}})),
            "");
  auto quit = call("quit_app");
  EXPECT_EQ(ok_of(quit), nullptr);
  auto state = ok_of(call("get_timer_state"));
  EXPECT_EQ(state["isRunning"], false);
  auto counts = cache::pending_write_counts(*states_.db);
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->pending, 1);
}

// A synchronous command runs on the calling thread at once, even while an
// asynchronous one is still running on the runtime.
TEST(Dispatcher, synchronous_command_answered_while_an_asynchronous_one_runs) {
  quillo::testing::TempDir dir;
  auto runner = std::make_shared<platform::ThreadPoolRunner>(2);
  auto backend = std::make_shared<quillo::testing::RecordingBackend>();
  platform::App app(platform::App::Parts{backend, runner, nullptr, nullptr, nullptr});
  auto db = cache::open_database(dir.path() / "hourlens.db");
  ASSERT_TRUE(db);
  auto states = create_managed_states(std::move(*db));
  register_states(app, states);

  std::promise<desktop::Answer> stopped;
  std::promise<desktop::Answer> state;
  {
    // Holding the timer's operation lock keeps stop_timer waiting inside its task.
    std::unique_lock hold(states.timer->operation_mutex);
    EXPECT_TRUE(invoke_handler(desktop::Invocation{app, "main", "stop_timer", Json::object(), {}},
                               desktop::Reply([&](desktop::Answer a) { stopped.set_value(std::move(a)); })));
    EXPECT_TRUE(invoke_handler(desktop::Invocation{app, "main", "get_timer_state", Json::object(), {}},
                               desktop::Reply([&](desktop::Answer a) { state.set_value(std::move(a)); })));
    auto answered = state.get_future();
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(answered.get().value()["isRunning"], false);
  }
  auto stop = stopped.get_future().get();
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ((*stop)["kind"], "noOp");
  runner->join();
}

}  // namespace
}  // namespace quillo::shell

namespace quillo::shell {
namespace {

TEST_F(ShellFixture, set_app_icon_stores_its_settings_and_keeps_mode_when_null) {
  EXPECT_EQ(ok_of(call("set_app_icon", Json{{"palette", "ocean"}, {"dark", true}, {"mode", "system"}})),
            nullptr);
  EXPECT_EQ(ok_of(call("set_app_icon", Json{{"palette", "quillo"}, {"dark", false}, {"mode", nullptr}})),
            nullptr);
  EXPECT_EQ(cache::get_setting(*states_.db, "icon_palette").value(), "quillo");
  EXPECT_EQ(cache::get_setting(*states_.db, "icon_dark").value(), "0");
  EXPECT_EQ(cache::get_setting(*states_.db, "icon_mode").value(), "system");
}

TEST_F(ShellFixture, pending_writes_summary_counts_the_queue) {
  auto summary = ok_of(call("get_pending_writes_summary"));
  EXPECT_EQ(summary, (Json{{"count", 0}, {"failed", 0}, {"held", false}}));
}

}  // namespace
}  // namespace quillo::shell
