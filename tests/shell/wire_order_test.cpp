// The bytes of answers and events as the headless bridge sends them: each
// record's keys travel in the order the record defines, not sorted.

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "cache/database.h"
#include "desktop/app_context.h"
#include "desktop/bridge.h"
#include "desktop/headless/event_hub.h"
#include "desktop/headless/headless_desktop.h"
#include "desktop/headless/headless_server.h"
#include "desktop/main_loop.h"
#include "platform/runtime.h"
#include "shell/dispatcher.h"
#include "shell/startup.h"
#include "sync/events.h"
#include "test_support.h"

namespace quillo::shell {
namespace {

using platform::Json;

constexpr std::int64_t kNow = 1'700'000'000'000;
// 1'700'000'000'000 - 120'000 gives the 1699999880000 in the expected answers. The manual clock
// stands still, so a timer started then and stopped now lasts exactly 120 seconds.
constexpr std::int64_t kStarted = kNow - 120'000;  // two minutes ago

// The whole headless core on loopback: the real dispatcher behind the real
// bridge and server, in virtual time, with every managed state registered.
class WireOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    // No configuration: the sync passes that a stop starts end at once.
    ::setenv("HOME", home_.path().c_str(), 1);
    auto db = cache::open_database(dir_.path() / "hourlens.db", clock_.get());
    ASSERT_TRUE(db) << cache::to_string(db.error());
    context_ = desktop::build_app_context();
    desktop_ = std::make_shared<desktop::headless::HeadlessDesktop>(context_.windows, loop_);
    // The backend shares `loop_` with the desktop and `hub_` with the server, so an event emitted
    // through the app comes out on the stream that the server offers.
    app_.emplace(platform::App::Parts{std::make_shared<desktop::headless::HeadlessBackend>(loop_, hub_),
                                      runner_, clock_, nullptr, desktop_});
    desktop_->attach(*app_);
    register_states(*app_, create_managed_states(std::move(*db)));
    desktop::Bridge::Options options;
    options.permissions = context_.permissions;
    options.windows = {"main", "tray-popover"};
    bridge_ = std::make_shared<desktop::Bridge>(*app_, std::move(options));
    bridge_->set_invoke_handler(invoke_handler);
    server_ = std::make_unique<desktop::headless::HeadlessServer>(bridge_, *context_.assets, hub_);
    // Port 0 lets the system pick a free port; the clients ask `port()` for the real one.
    auto started = server_->start(0);
    ASSERT_TRUE(started) << started.error();
    // Started last, once everything the loop works with exists.
    loop_thread_ = std::thread([this] { loop_->run(*app_, {}); });
  }

  // Also runs when an assertion in SetUp failed, hence the checks for a server and a loop thread
  // that may not exist. Every thread must be joined here, since destroying a std::thread that is
  // still joinable ends the program.
  void TearDown() override {
    stop_stream();
    if (server_) server_->stop();
    loop_->request_exit(0);
    if (loop_thread_.joinable()) loop_thread_.join();
    runner_->join();
  }

  // The body of POST /ipc/main, byte for byte.
  std::string ipc(const std::string& command, const Json& args = Json::object()) {
    httplib::Client client("127.0.0.1", server_->port());
    client.set_read_timeout(30, 0);
    auto res = client.Post("/ipc/main", {{"Authorization", "Bearer " + server_->token()}},
                           Json{{"cmd", command}, {"args", args}}.dump(), "application/json");
    // A failed connection becomes a text that equals no expected answer, so the calling test fails
    // and prints it. The status check is an EXPECT because an ASSERT returns without a value,
    // which a function returning a string cannot do.
    if (!res) return "<no answer>";
    EXPECT_EQ(res->status, 200) << res->body;
    return res->body;
  }

  // Opens the main window's event stream and waits until the hub holds it.
  void open_stream() {
    stream_thread_ = std::thread([this, port = server_->port(), token = server_->token()] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(30, 0);
      // Called on the reader thread for each piece of data; returning false makes httplib give up
      // the request, which is how `stop_` ends the thread.
      client.Get(("/events/main?token=" + token).c_str(), [this](const char* data, std::size_t size) {
        std::lock_guard lock(mutex_);
        stream_.append(data, size);
        changed_.notify_all();
        return !stop_;
      });
    });
    // Up to 10000 naps of 1 ms, so at least ten seconds before giving up. Returning earlier would
    // let a test emit events before there is a stream to carry them.
    for (int i = 0; i < 10000 && hub_->stream_count("main") == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(hub_->stream_count("main"), 1u);
  }

  // Waits until the stream carried `frame`; answers whether it did.
  bool stream_carries(const std::string& frame) {
    std::unique_lock lock(mutex_);
    // Searches all the text received so far, so a frame that arrived before this call counts, and
    // so does one that came in several pieces.
    return changed_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return stream_.find(frame) != std::string::npos; });
  }

  // Harmless when no stream was opened, as in the tests that only use ipc(): there is then no
  // thread to join.
  void stop_stream() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    // Closing the streams ends the reader at its next frame.
    hub_->close_all();
    if (stream_thread_.joinable()) stream_thread_.join();
  }

  std::string stream_text() {
    std::lock_guard lock(mutex_);
    return stream_;
  }

  // Members are destroyed in reverse order, so the folders and the clock, to which the database
  // was given a bare pointer, outlast the app declared further down.
  testing::TempDir dir_;
  testing::TempDir home_;
  std::shared_ptr<testing::ManualClock> clock_ = std::make_shared<testing::ManualClock>(kNow);
  std::shared_ptr<desktop::MainLoop> loop_ = std::make_shared<desktop::MainLoop>();
  std::shared_ptr<desktop::headless::EventHub> hub_ = std::make_shared<desktop::headless::EventHub>();
  std::shared_ptr<platform::ThreadPoolRunner> runner_ = std::make_shared<platform::ThreadPoolRunner>(2);
  desktop::AppContext context_;
  std::shared_ptr<desktop::headless::HeadlessDesktop> desktop_;
  std::optional<platform::App> app_;
  std::shared_ptr<desktop::Bridge> bridge_;
  std::unique_ptr<desktop::headless::HeadlessServer> server_;
  std::thread loop_thread_;

  std::thread stream_thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string stream_;  // guarded by mutex_
  bool stop_ = false;   // guarded by mutex_
};

TEST_F(WireOrder, timer_state_starts_with_is_running_whether_or_not_a_timer_runs) {
  // Whole strings are compared, since parsing into Json would sort the keys and hide their order.
  // Sorted, "comment" would come first here, not "isRunning".
  EXPECT_EQ(ipc("get_timer_state"),
            R"({"ok":{"isRunning":false,"issueKey":null,"issueId":null,"startedAt":null,"comment":null}})");
  ASSERT_EQ(
      ipc("start_timer",
          {{"issueKey", "AB-1"}, {"issueId", "10001"}, {"startedAtMs", kStarted}, {"comment", "review"}}),
      R"({"ok":null})");
  EXPECT_EQ(ipc("get_timer_state"),
            R"({"ok":{"isRunning":true,"issueKey":"AB-1","issueId":"10001","startedAt":1699999880000,)"
            R"("comment":"review"}})");
}

TEST_F(WireOrder, stop_answers_start_with_their_kind) {
  EXPECT_EQ(ipc("stop_timer"), R"({"ok":{"kind":"noOp"}})");

  // Without an issue the stop yields a draft, which carries the start, the duration and the
  // comment back to the caller. Sorted keys would put "comment" and "durationSec" ahead of "kind".
  ASSERT_EQ(ipc("start_timer", {{"startedAtMs", kStarted}, {"comment", "call"}}), R"({"ok":null})");
  EXPECT_EQ(ipc("stop_timer"),
            R"({"ok":{"kind":"draft","startedAtMs":1699999880000,"durationSec":120,"comment":"call"}})");

  ASSERT_EQ(ipc("start_timer", {{"issueKey", "AB-1"}, {"issueId", "10001"}, {"startedAtMs", kStarted}}),
            R"({"ok":null})");
  // The worklog id is not known in advance, so the test checks the text on both sides of it: the
  // head up to the opening quote, and the last three characters, which close the string and both
  // objects. A comma after the head would mean that another key follows.
  const std::string jira = ipc("stop_timer");
  const std::string head = R"({"ok":{"kind":"jira","worklogId":")";
  EXPECT_EQ(jira.substr(0, head.size()), head) << jira;
  EXPECT_EQ(jira.substr(jira.size() - 3), R"("}})") << jira;
  EXPECT_EQ(jira.find(',', head.size()), std::string::npos) << "nothing after the id: " << jira;
}

TEST_F(WireOrder, sync_events_keep_their_payload_order_on_the_stream) {
  open_stream();
  ASSERT_EQ(ipc("start_timer", {{"issueKey", "AB-1"}, {"issueId", "10001"}, {"startedAtMs", kStarted}}),
            R"({"ok":null})");
  // The timer had an issue, so this stop queues a worklog and the event reports a count of 1.
  ipc("stop_timer");  // one worklog waits in the queue
  EXPECT_TRUE(stream_carries(
      R"(data: {"event":"pending-writes-changed","payload":{"count":1,"failed":0,"held":false}})"
      "\n\n"))
      << stream_text();

  // Emitted directly with made-up ids. "tempId" precedes "realId", the reverse of sorted order, so
  // a sorted payload would fail. The blank line at the end of the expected text proves that the
  // frame is complete.
  sync::emit_worklog_reconciled(*app_, "local-7", "10042");
  EXPECT_TRUE(
      stream_carries(R"(data: {"event":"worklog-reconciled","payload":{"tempId":"local-7","realId":"10042"}})"
                     "\n\n"))
      << stream_text();
}

}  // namespace
}  // namespace quillo::shell
