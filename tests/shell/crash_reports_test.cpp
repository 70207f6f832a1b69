#include "shell/crash_reports.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>

#include "child_process.h"
#include "fake_ingest.h"
#include "test_support.h"

namespace quillo::shell {
namespace {

using quillo::testing::FakeIngest;
using quillo::testing::run_child;
using quillo::testing::TempDir;

struct DsnCase {
  const char* name;
  const char* text;
  bool valid;
  const char* envelope_url;
};

// Rows print by name in test output.
void PrintTo(const DsnCase& row, std::ostream* out) { *out << row.name; }

class DsnParsing : public ::testing::TestWithParam<DsnCase> {};

TEST_P(DsnParsing, reads_the_endpoint_layout) {
  const auto& c = GetParam();
  auto dsn = parse_dsn(c.text);
  ASSERT_EQ(dsn.has_value(), c.valid) << (dsn ? "" : dsn.error());
  if (c.valid) {
    EXPECT_EQ(dsn->envelope_url(), c.envelope_url);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DsnParsing,
    ::testing::Values(DsnCase{"Hosted", "https://0123456789abcdef0123456789abcdef@o1.ingest.example.io/4501",
                              true, "https://o1.ingest.example.io/api/4501/envelope/"},
                      DsnCase{"LoopbackWithPort", "http://abc@127.0.0.1:9000/42", true,
                              "http://127.0.0.1:9000/api/42/envelope/"},
                      DsnCase{"PathPrefix", "https://key@host.example/sub/path/7", true,
                              "https://host.example/sub/path/api/7/envelope/"},
                      DsnCase{"WithSecret", "https://pub:sec@host.example/7", true,
                              "https://host.example/api/7/envelope/"},
                      DsnCase{"NotAUrl", "definitely not a dsn", false, ""},
                      DsnCase{"OtherScheme", "ftp://key@host.example/7", false, ""},
                      DsnCase{"NoKey", "https://host.example/7", false, ""},
                      DsnCase{"NoProject", "https://key@host.example/", false, ""},
                      DsnCase{"ProjectNotNumeric", "https://key@host.example/abc", false, ""},
                      DsnCase{"EmptyHost", "https://key@/7", false, ""}),
    [](const auto& row) { return std::string(row.param.name); });

struct ScrubCase {
  const char* name;
  const char* text;
  const char* secret;
};

// Rows print by name in test output.
void PrintTo(const ScrubCase& row, std::ostream* out) { *out << row.name; }

class SecretScrubbing : public ::testing::TestWithParam<ScrubCase> {};

TEST_P(SecretScrubbing, crash_reports_never_carry_credentials) {
  const auto& c = GetParam();
  std::string out = scrub_secrets(c.text);
  EXPECT_EQ(out.find(c.secret), std::string::npos) << out;
  EXPECT_NE(out.find("[redacted]"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SecretScrubbing,
    ::testing::Values(
        ScrubCase{"AuthorizationHeader",
                  "request failed; Authorization: Basic dXNlcjpzM2NyZXQ=", "dXNlcjpzM2NyZXQ"},
        ScrubCase{"BearerToken", "sent Bearer eyJhbGciOiJIUzI1NiJ9.payload.sig", "eyJhbGciOiJIUzI1NiJ9"},
        ScrubCase{"JsonApiToken", R"({"email":"a@b.c","apiToken":"tok-123456"})", "tok-123456"},
        ScrubCase{"TomlApiToken", R"(api_token = "tok-abcdef")", "tok-abcdef"},
        ScrubCase{"QueryAccessToken", "/auth/callback?access_token=acc-999&refresh_token=ref-888", "acc-999"},
        ScrubCase{"QueryRefreshToken", "/auth/callback?access_token=acc-999&refresh_token=ref-888",
                  "ref-888"},
        ScrubCase{"SignInCode", "/auth/callback?code=c0de-42&state=x", "c0de-42"},
        ScrubCase{"AtlassianToken", "token ATATT3xFfGF0abc_DEF-123 leaked", "ATATT3xFfGF0abc"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(SecretScrubbing, leaves_ordinary_text_alone) {
  EXPECT_EQ(scrub_secrets("refresh_cache failed: HTTP error: timed out"),
            "refresh_cache failed: HTTP error: timed out");
}

TEST(Envelope, header_item_and_event_agree) {
  auto dsn = parse_dsn("https://key@host.example/7");
  ASSERT_TRUE(dsn);
  CrashEvent event;
  event.message = "refresh_cache failed: API error (401): Authorization: Basic Zm9vOmJhcg==";
  std::string envelope = build_envelope(*dsn, event, {{1.0, EventLevel::warning, "quillo", "warned"}},
                                        "0123456789abcdef0123456789abcdef", 1700000000.5);
  auto first = envelope.find('\n');
  auto second = envelope.find('\n', first + 1);
  auto header = nlohmann::json::parse(envelope.substr(0, first));
  auto item = nlohmann::json::parse(envelope.substr(first + 1, second - first - 1));
  std::string body = envelope.substr(second + 1, envelope.size() - second - 2);
  auto payload = nlohmann::json::parse(body);
  EXPECT_EQ(header["event_id"], "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(item["type"], "event");
  EXPECT_EQ(item["length"], body.size());
  EXPECT_EQ(payload["release"], "1.0.9");
  EXPECT_EQ(payload["environment"], "production");
  EXPECT_EQ(payload["level"], "error");
  EXPECT_EQ(payload["breadcrumbs"]["values"][0]["message"], "warned");
  EXPECT_EQ(payload["message"]["formatted"].get<std::string>().find("Zm9vOmJhcg"), std::string::npos);
  EXPECT_FALSE(payload.contains("user"));
}

TEST(CrashReporter, delivers_a_message_event_with_its_breadcrumbs) {
  FakeIngest ingest;
  auto dsn = parse_dsn(ingest.dsn("42"));
  ASSERT_TRUE(dsn);
  CrashReporter reporter(*dsn);
  for (int i = 0; i < 150; ++i)
    reporter.add_breadcrumb({1.0, EventLevel::info, "quillo", "crumb " + std::to_string(i)});
  reporter.capture_message("refresh_cache failed: HTTP error: timed out", EventLevel::error);
  ASSERT_TRUE(ingest.wait_for(1, std::chrono::seconds(10)));
  auto received = ingest.envelopes();
  ASSERT_EQ(received.size(), 1U);
  EXPECT_EQ(received[0].path, "/api/42/envelope/");
  EXPECT_EQ(received[0].content_type, "application/x-sentry-envelope");
  EXPECT_NE(received[0].auth.find("sentry_key=0123456789abcdef0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(received[0].length_matches);
  EXPECT_EQ(received[0].event["message"]["formatted"], "refresh_cache failed: HTTP error: timed out");
  auto crumbs = received[0].event["breadcrumbs"]["values"];
  ASSERT_EQ(crumbs.size(), kMaxBreadcrumbs);
  EXPECT_EQ(crumbs.back()["message"], "crumb 149");
}

class CrashChild : public ::testing::Test {
 protected:
  TempDir dir_;
  testing::ChildResult run(const std::string& mode, std::optional<std::string> dsn) {
    return run_child(QUILLO_CRASH_CHILD, {mode}, {{"SENTRY_DSN", dsn}, {"QUILLO_LOG", std::nullopt}},
                     dir_.path().string());
  }
};

TEST_F(CrashChild, uncaught_exception_delivers_one_scrubbed_envelope) {
  FakeIngest ingest;
  auto child = run("panic", ingest.dsn("7"));
  EXPECT_TRUE(child.signalled()) << child.err;
  auto received = ingest.envelopes();
  ASSERT_EQ(received.size(), 1U) << child.err;
  const auto& event = received[0].event;
  EXPECT_EQ(event["level"], "fatal");
  EXPECT_EQ(event["release"], "1.0.9");
  EXPECT_EQ(event["environment"], "production");
  const auto& exception = event["exception"]["values"][0];
  EXPECT_EQ(exception["type"], "std::runtime_error");
  std::string value = exception["value"];
  EXPECT_NE(value.find("boom"), std::string::npos);
  EXPECT_EQ(received[0].body.find("c2VjcmV0"), std::string::npos);
  EXPECT_EQ(received[0].body.find("hunter2-secret"), std::string::npos);
  EXPECT_FALSE(exception["stacktrace"]["frames"].empty());
  EXPECT_EQ(event["breadcrumbs"]["values"][0]["message"], "about to fail");
  EXPECT_NE(child.err.find("quillo: panic: std::runtime_error: boom"), std::string::npos) << child.err;
  EXPECT_EQ(child.err.find("hunter2-secret"), std::string::npos) << child.err;
}

TEST_F(CrashChild, error_records_become_events_and_info_becomes_a_breadcrumb_under_debug_filter) {
  FakeIngest ingest;
  auto child = run_child(QUILLO_CRASH_CHILD, {"log"},
                         {{"SENTRY_DSN", ingest.dsn("7")}, {"QUILLO_LOG", "debug"}}, dir_.path().string());
  EXPECT_EQ(child.exit_code(), 0) << child.err;
  auto received = ingest.envelopes();
  ASSERT_EQ(received.size(), 1U);
  EXPECT_EQ(received[0].event["message"]["formatted"], "refresh_cache failed: HTTP error: timed out");
  auto crumbs = received[0].event["breadcrumbs"]["values"];
  ASSERT_EQ(crumbs.size(), 1U);
  EXPECT_EQ(crumbs[0]["message"], "a breadcrumb");
}

TEST_F(CrashChild, default_filter_keeps_info_out_of_breadcrumbs) {
  FakeIngest ingest;
  auto child = run("log", ingest.dsn("7"));
  EXPECT_EQ(child.exit_code(), 0) << child.err;
  auto received = ingest.envelopes();
  ASSERT_EQ(received.size(), 1U);
  EXPECT_FALSE(received[0].event.contains("breadcrumbs"));
}

TEST_F(CrashChild, failure_caught_by_a_task_is_reported_and_the_process_goes_on) {
  FakeIngest ingest;
  auto child = run("task", ingest.dsn("7"));
  EXPECT_EQ(child.exit_code(), 0) << child.err;
  auto received = ingest.envelopes();
  ASSERT_EQ(received.size(), 1U);
  const auto& exception = received[0].event["exception"]["values"][0];
  EXPECT_EQ(exception["type"], "task");
  EXPECT_EQ(exception["mechanism"]["handled"], true);
  EXPECT_EQ(received[0].body.find("abc.def.ghi"), std::string::npos);
  EXPECT_NE(child.err.find("task ended with an error: lost: Authorization: [redacted]"), std::string::npos)
      << child.err;
}

TEST_F(CrashChild, empty_dsn_turns_reporting_off) {
  FakeIngest ingest;
  auto child = run("panic", std::string());
  EXPECT_EQ(child.out, "off\n");
  EXPECT_TRUE(child.signalled());
  EXPECT_TRUE(ingest.envelopes().empty());
  EXPECT_EQ(child.err.find("c2VjcmV0"), std::string::npos) << child.err;
}

TEST_F(CrashChild, invalid_dsn_ends_start_up) {
  auto child = run("init", std::string("not a dsn"));
  EXPECT_EQ(child.exit_code(), 101);
  EXPECT_EQ(child.err.rfind("invalid value for DSN", 0), 0U) << child.err;
}

TEST_F(CrashChild, unset_dsn_uses_the_built_in_endpoint) {
  FakeIngest ingest;
  auto child = run_child(QUILLO_CRASH_CHILD, {"log", ingest.dsn("7")}, {{"SENTRY_DSN", std::nullopt}},
                         dir_.path().string());
  EXPECT_EQ(child.exit_code(), 0) << child.err;
  auto received = ingest.envelopes();
  ASSERT_EQ(received.size(), 1U);
  EXPECT_EQ(received[0].path, "/api/7/envelope/");
}

TEST_F(CrashChild, dsn_of_another_project_replaces_the_built_in_endpoint) {
  FakeIngest ingest;
  auto child = run_child(QUILLO_CRASH_CHILD, {"log", ingest.dsn("7")}, {{"SENTRY_DSN", ingest.dsn("99")}},
                         dir_.path().string());
  EXPECT_EQ(child.exit_code(), 0) << child.err;
  auto received = ingest.envelopes();
  ASSERT_EQ(received.size(), 1U);
  EXPECT_EQ(received[0].path, "/api/99/envelope/");
}

TEST_F(CrashChild, unset_dsn_without_built_in_endpoint_is_off) {
  auto child = run("init", std::nullopt);
  EXPECT_EQ(child.exit_code(), 0);
  EXPECT_EQ(child.out, "off\n");
}

TEST_F(CrashChild, program_with_invalid_dsn_stops_before_the_database_is_opened) {
  auto home = dir_.path() / "home";
  std::filesystem::create_directories(home);
  auto child = run_child(
      QUILLO_BIN, {"--headless"},
      {{"SENTRY_DSN", "nope"}, {"HOME", home.string()}, {"XDG_DATA_HOME", (home / "data").string()}},
      dir_.path().string());
  EXPECT_EQ(child.exit_code(), 101);
  EXPECT_NE(child.err.find("invalid value for DSN"), std::string::npos) << child.err;
  EXPECT_FALSE(std::filesystem::exists(home / "data" / "com.hourlens.app" / "hourlens.db"));
}

}  // namespace
}  // namespace quillo::shell

namespace quillo::shell {
namespace {

TEST(CrashReportInit, dsn_that_is_not_unicode_counts_as_unset) {
  // Run in a child: the set-up runs once per process.
  quillo::testing::TempDir dir;
  auto child = quillo::testing::run_child(QUILLO_CRASH_CHILD, {"init"},
                                          {{"SENTRY_DSN", std::string("\xff\xfe")}}, dir.path().string());
  EXPECT_EQ(child.exit_code(), 0) << child.err;
  EXPECT_EQ(child.out, "off\n");  // the built-in endpoint of the child is empty
}

}  // namespace
}  // namespace quillo::shell

namespace quillo::shell {
namespace {

TEST(StartupFailure, data_folder_that_cannot_be_created_ends_with_the_database_message) {
  quillo::testing::TempDir dir;
  auto blocker = dir.path() / "not-a-folder";
  std::ofstream(blocker) << "x";
  auto child = quillo::testing::run_child(
      QUILLO_BIN, {"--headless"},
      {{"SENTRY_DSN", std::string()}, {"HOME", dir.path().string()}, {"XDG_DATA_HOME", blocker.string()}},
      dir.path().string());
  EXPECT_EQ(child.exit_code(), 101);
  EXPECT_NE(child.err.find("quillo: failed to open SQLite database: "), std::string::npos) << child.err;
  EXPECT_EQ(child.out.find("bridge:"), std::string::npos);
}

// The program's start-up pins glibc's thresholds before anything else, so a
// large body freed on any thread gives its memory back.
TEST(StartupMemory, large_blocks_go_back_to_the_system_after_start_up) {
  quillo::testing::TempDir dir;
  auto child = quillo::testing::run_child(QUILLO_CRASH_CHILD, {"memory"},
                                          {{"SENTRY_DSN", std::string()},
                                           {"HOME", dir.path().string()},
                                           {"XDG_DATA_HOME", (dir.path() / "data").string()}},
                                          dir.path().string());
  EXPECT_EQ(child.exit_code(), 0) << child.err;
  EXPECT_EQ(child.out, "returned\n") << child.err;
}

TEST(StartupFailure, unknown_argument_is_refused_with_usage) {
  quillo::testing::TempDir dir;
  auto child = quillo::testing::run_child(QUILLO_BIN, {"--bogus"},
                                          {{"SENTRY_DSN", std::string()},
                                           {"HOME", dir.path().string()},
                                           {"XDG_DATA_HOME", (dir.path() / "data").string()}},
                                          dir.path().string());
  EXPECT_EQ(child.exit_code(), 2);
  EXPECT_NE(child.err.find("unknown argument `--bogus`"), std::string::npos) << child.err;
}

}  // namespace
}  // namespace quillo::shell
