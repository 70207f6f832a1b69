// /timer-state and /visible-tickets of the local HTTP API with 50 concurrent
// keep-alive clients on loopback, beside the same load on a bare cpp-httplib
// server answering a constant. Prints throughput and p99 latency and the ratios.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cache/cache.h"
#include "commands/states.h"
#include "raw_client.h"
#include "server/local_api.h"
#include "server/sign_in.h"
#include "test_support.h"
#include "timer/timer_state.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kClients = 50;
constexpr int kRequestsPerClient = 400;
// Sent as the Origin of the requests and listed in options.extension_ids below; the two must stay
// equal.
const std::string kId = "abcdefghijklmnopabcdefghijklmnop";

struct Figures {
  double per_second;
  double p99_ms;
};

Figures load(std::uint16_t port, const std::string& method, const std::string& path,
             const std::string& body) {
  // One list per client, all made before the threads start, so each thread appends to its own
  // without a lock.
  std::vector<std::vector<double>> latencies(kClients);
  std::vector<std::thread> clients;
  std::atomic<int> failures = 0;
  std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nOrigin: chrome-extension://" + kId + "\r\nContent-Type: application/json\r\n";
  if (!body.empty()) request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n" + body;
  // Taken before the threads start, so creating them and connecting count in the throughput.
  auto t0 = Clock::now();
  for (int c = 0; c < kClients; ++c) {
    // c is captured by value because the loop changes it. The rest is by reference, which holds
    // since the threads are joined before load() returns.
    clients.emplace_back([&, c] {
      auto conn = std::make_unique<quillo::testing::RawConnection>(port);
      for (int i = 0; i < kRequestsPerClient; ++i) {
        // Taken before the first send, so a reconnect and second try are part of that request's
        // latency. A failed request is timed as well.
        auto s = Clock::now();
        conn->send(request);
        auto a = conn->read_answer(10s);
        if (a.status == 0) {  // the server ended the keep-alive connection: once more on a new one
          conn = std::make_unique<quillo::testing::RawConnection>(port);
          conn->send(request);
          a = conn->read_answer(10s);
        }
        if (a.status != 200) ++failures;
        latencies[static_cast<std::size_t>(c)].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - s).count());
      }
    });
  }
  for (auto& t : clients) t.join();
  double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  if (failures) std::fprintf(stderr, "%s: %d requests failed\n", path.c_str(), failures.load());
  // 50 x 400 requests give 20,000 values; 20,000 * 99 / 100 is index 19,800, with 199 values after
  // it. Multiplying first matters, as 99 / 100 alone is 0 in integers. The list must not be empty.
  return {static_cast<double>(all.size()) / seconds, all[all.size() * 99 / 100]};
}

}  // namespace

int main() {
  quillo::testing::TempDir dir;
  quillo::testing::TempDir home;
  // Set before the app is built, so that it finds the temporary home, and before this program
  // starts threads that might read the environment during the change.
  setenv("HOME", home.path().c_str(), 1);
  quillo::testing::TestApp t;
  auto db = quillo::cache::open_database(dir.path() / "hourlens.db", t.clock.get());
  if (!db) return 1;
  t.app.manage<quillo::cache::Database>(*db);
  auto timer = std::make_shared<quillo::timer::TimerState>();
  // The same key, id and start time as in the constant the bare server returns, so both servers
  // describe the same timer.
  timer->current = quillo::timer::RunningTimer{"A-1", "1", 1700000000000, std::nullopt};
  t.app.manage(timer);
  t.app.manage(std::make_shared<quillo::commands::VisibleTicketList>());
  t.app.manage(std::make_shared<quillo::commands::PendingOauth>());
  t.app.manage(std::make_shared<quillo::server::SignInArming>());
  for (int i = 1; i <= 3; ++i)
    (void)quillo::cache::upsert_issue(
        **db,
        quillo::cache::IssueCacheRow{
            .issue_key = "A-" + std::to_string(i), .issue_id = std::to_string(i), .summary = "Summary"});
  quillo::server::LocalApiOptions options;
  options.port = 0;
  options.extension_ids = {kId};
  auto api = quillo::server::LocalApi::start(t.app, options);
  if (!api) return 1;

  httplib::Server bare;
  // one worker per keep-alive client, so the baseline never queues a connection
  bare.new_task_queue = [] { return new httplib::ThreadPool(kClients + 4); };
  // Without it, small answers could be held back by Nagle's algorithm and slow the baseline.
  bare.set_tcp_nodelay(true);
  bare.Get("/timer-state", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"isRunning":true,"issueId":"1","issueKey":"A-1","startedAt":1700000000000})",
                    "application/json");
  });
  bare.Post("/visible-tickets", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  int bare_port = bare.bind_to_any_port("127.0.0.1");
  // The thread holds a reference to bare, so it must be joined before main returns; stop() makes
  // the listening call end first.
  std::thread bare_thread([&] { bare.listen_after_bind(); });
  while (!bare.is_running()) std::this_thread::sleep_for(1ms);

  const std::string tickets =
      R"({"tickets":[{"issueKey":"A-1","issueSummary":"One"},{"issueKey":"A-2","issueSummary":""},{"issueKey":"A-3","issueSummary":"Three"}],"activeIssue":{"issueKey":"A-1","issueSummary":""}})";
  std::printf("%d keep-alive clients x %d requests\n", kClients, kRequestsPerClient);
  // The two servers are loaded one after the other, never together, with the same request text but
  // for the port.
  for (auto [method, path, body] :
       {std::tuple<std::string, std::string, std::string>{"GET", "/timer-state", ""},
        {"POST", "/visible-tickets", tickets}}) {
    Figures base = load(static_cast<std::uint16_t>(bare_port), method, path, body);
    Figures ours = load((*api)->port(), method, path, body);
    // A throughput ratio above 1 favours the local API, a p99 ratio above 1 the bare server:
    // 30,000 against 40,000 req/s prints 0.75.
    std::printf(
        "%-17s bare cpp-httplib: %8.0f req/s p99 %6.2f ms | local API: %8.0f req/s p99 %6.2f ms | "
        "throughput ratio %.2f, p99 ratio %.2f\n",
        path.c_str(), base.per_second, base.p99_ms, ours.per_second, ours.p99_ms,
        ours.per_second / base.per_second, ours.p99_ms / base.p99_ms);
  }
  bare.stop();
  bare_thread.join();
  (*api)->stop();
  return 0;
}
