/*
 * Runs the local API on a real port for tests and lets them call it and look at the state it
 * leaves behind. SetUp registers the shared states with the app before the server starts and the
 * fixture keeps its own pointers to them, so a test can write or read them without a request.
 * Tasks the server hands to the runtime are run from the test's side, through t.runner.
 */
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "commands/states.h"
#include "jira_fixture.h"
#include "raw_client.h"
#include "server/local_api.h"
#include "server/sign_in.h"

namespace quillo::testing {

inline constexpr std::string_view kExtensionId = "abcdefghijklmnopabcdefghijklmnop";
// Repeats kExtensionId in full, so the two must change together or requests carry an origin the
// options do not list. The closing line break lets header lines be joined by appending.
inline const std::string kExtOrigin = "Origin: chrome-extension://abcdefghijklmnopabcdefghijklmnop\r\n";
inline const std::string kJson = "Content-Type: application/json\r\n";

// The local HTTP API on a free port over a store, the fake Jira and a recording app.
class LocalApiTest : public JiraCommandsTest {
 protected:
  void SetUp() override {
    JiraCommandsTest::SetUp();
    t.app.manage(visible);
    t.app.manage(pending);
    t.app.manage(arming);
    server::LocalApiOptions options;
    // Port 0 lets the system choose a free port; api->port() tells which.
    options.port = 0;
    options.extension_ids = {std::string(kExtensionId)};
    options.limits.header_deadline = std::chrono::milliseconds(1500);
    auto started = server::LocalApi::start(t.app, options);
    ASSERT_TRUE(started) << started.error();
    api = std::move(*started);
    port = api->port();
  }

  void TearDown() override {
    // The server stops first, while the states and the app its handlers use are still there.
    api->stop();
    JiraCommandsTest::TearDown();
  }

  RawAnswer call(std::string_view method, std::string_view path, std::string_view headers = "",
                 std::string_view body = "") {
    return request(port, method, path, headers, body);
  }

  // A call whose answer may wait for work it handed to the runtime: the
  // queued tasks run while the answer is awaited.
  RawAnswer call_running_tasks(std::string_view method, std::string_view path, std::string_view headers = "",
                               std::string_view body = "") {
    // The call blocks until its answer comes, so it gets a thread of its own while this one runs
    // the tasks. The captured references stay good because get() below waits for that thread.
    auto answer = std::async(std::launch::async, [&] { return call(method, path, headers, body); });
    while (answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) t.runner->run_all();
    return answer.get();
  }

  std::optional<nlohmann::json> pending_payload() {
    // Copied under the lock, since the server's threads may be writing it.
    std::lock_guard lock(pending->mutex);
    return pending->payload;
  }

  std::size_t events_named(std::string_view name) {
    std::size_t n = 0;
    for (const auto& e : t.backend->event_names()) n += e == name ? 1 : 0;
    return n;
  }

  std::shared_ptr<commands::VisibleTicketList> visible = std::make_shared<commands::VisibleTicketList>();
  std::shared_ptr<commands::PendingOauth> pending = std::make_shared<commands::PendingOauth>();
  std::shared_ptr<server::SignInArming> arming = std::make_shared<server::SignInArming>();
  std::unique_ptr<server::LocalApi> api;
  std::uint16_t port = 0;
};

}  // namespace quillo::testing
