// A request to the local API, handed to its screen and routes with no
// network, over a store in a temporary folder, recording fakes and no Jira
// configuration. The input is "METHOD TARGET", header lines, an empty line and
// the body; "@relay@" stands for a sign-in relay value armed for this input.
// Every request gets exactly one answer, and what the pages receive (events,
// the pending sign-in) is text.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "cache/cache.h"
#include "commands/range_memo.h"
#include "commands/states.h"
#include "fuzz_check.h"
#include "jira/account.h"
#include "platform/tray.h"
#include "server/local_api.h"
#include "server/sign_in.h"
#include "sync/sync.h"
#include "test_support.h"
#include "timer/timer_state.h"

namespace {

using namespace quillo;

constexpr std::string_view kRelayMark = "@relay@";

struct World {
  testing::TempDir home;
  testing::TestApp t;
  std::shared_ptr<server::SignInArming> arming = std::make_shared<server::SignInArming>();
  std::shared_ptr<commands::PendingOauth> pending = std::make_shared<commands::PendingOauth>();
  std::unique_ptr<server::LocalApi> api;

  World() {
    // Never the user's own configuration: HOME is an empty folder.
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    auto db = cache::open_database(home.path() / "hourlens.db", t.clock.get());
    fuzz::check(db.has_value(), "the store opens");
    const platform::App& app = t.app;
    app.manage<cache::Database>(*db);
    app.manage(std::make_shared<timer::TimerState>());
    app.manage(std::make_shared<sync::Connectivity>());
    app.manage(std::make_shared<jira::CurrentAccountId>());
    app.manage(std::make_shared<sync::SyncPassFlag>());
    app.manage(std::make_shared<commands::RangeMemo>());
    app.manage(std::make_shared<platform::TrayMenuHook>());
    app.manage(std::make_shared<commands::VisibleTicketList>());
    app.manage(pending);
    app.manage(arming);
    server::LocalApiOptions options;
    options.port = server::kLocalApiPort;
    options.extension_ids = {"abcdefghijklmnopabcdefghijklmnop"};
    api = server::LocalApi::unbound(app, options);
  }

  // Runs what the answer left to do (runtime tasks, event-loop tasks) until
  // nothing is left.
  void settle() {
    while (t.runner->run_all() + t.backend->run_posted() > 0) {
    }
  }
};

World& world() {
  static World* instance = new World();  // lives for the run: tasks may hold the app
  return *instance;
}

std::string replace_all(std::string text, std::string_view mark, std::string_view value) {
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
    text.replace(at, mark.size(), value);
  return text;
}

std::string_view next_line(std::string_view& text) {
  const std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

server::HttpRequest request_of(std::string_view text) {
  server::HttpRequest request;
  const std::string_view first = next_line(text);
  const std::size_t space = first.find(' ');
  request.method = std::string(first.substr(0, space));
  request.target = space == std::string_view::npos ? "/" : std::string(first.substr(space + 1));
  const std::size_t q = request.target.find('?');
  request.path = request.target.substr(0, q);
  if (q != std::string::npos) request.query = request.target.substr(q + 1);
  while (!text.empty()) {
    const std::string_view line = next_line(text);
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (value.starts_with(' ')) value.remove_prefix(1);
    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  request.body = std::string(text);
  return request;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& w = world();
  const std::string relay = w.arming->arm(w.t.app.now_ms());
  const std::string text = replace_all(std::string(fuzz::as_text(data, size)), kRelayMark, relay);

  auto answers = std::make_shared<std::atomic<int>>(0);
  w.api->answer(request_of(text), [answers](server::HttpResponse response) {
    ++*answers;
    fuzz::check(response.status >= 100 && response.status <= 599, "an answer has a status");
  });
  // Reports of visible tickets are answered from the API's own thread, after the tasks
  // their work left: wait for that answer, a bounded time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  w.settle();
  while (answers->load() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    w.settle();
  }
  w.settle();
  fuzz::check(answers->load() == 1, "every request is answered exactly once");

  // What the pages receive is serialised with a plain dump by a careless
  // reader: it must be text.
  for (const auto& event : w.t.backend->events()) (void)event.payload.dump();
  w.t.backend->clear();
  (void)server::take_pending_oauth(w.t.app).dump();
  return 0;
}
