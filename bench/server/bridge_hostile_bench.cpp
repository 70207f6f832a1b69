// The headless bridge under the load a hostile local process can make: idle
// sockets, slow headers, unauthenticated chunked uploads of huge bodies. The
// figure is a real bridge call's latency under that load beside the same call
// on the idle bridge, measured in the same run; one table is printed.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/app_context.h"
#include "desktop/bridge.h"
#include "desktop/headless/event_hub.h"
#include "desktop/headless/headless_desktop.h"
#include "desktop/headless/headless_server.h"
#include "desktop/main_loop.h"
#include "platform/runtime.h"
#include "raw_client.h"

using namespace std::chrono_literals;
using quillo::testing::RawConnection;
using Clock = std::chrono::steady_clock;
namespace desktop = quillo::desktop;

namespace {

// The bridge with one command, "echo", which answers its arguments.
struct Bridge {
  // Members are built in declaration order, so the context stands first: windows is made from it
  // here, and the constructor takes its permissions and assets.
  desktop::AppContext context = desktop::build_app_context();
  std::shared_ptr<desktop::MainLoop> loop = std::make_shared<desktop::MainLoop>();
  std::shared_ptr<desktop::headless::EventHub> hub = std::make_shared<desktop::headless::EventHub>();
  std::shared_ptr<quillo::platform::ThreadPoolRunner> runner =
      std::make_shared<quillo::platform::ThreadPoolRunner>(2);
  std::shared_ptr<desktop::headless::HeadlessDesktop> windows =
      std::make_shared<desktop::headless::HeadlessDesktop>(context.windows, loop);
  desktop::App app{desktop::App::Parts{std::make_shared<desktop::headless::HeadlessBackend>(loop, hub),
                                       runner, nullptr, nullptr, windows}};
  std::shared_ptr<desktop::Bridge> bridge;
  std::unique_ptr<desktop::headless::HeadlessServer> server;
  std::thread loop_thread;

  Bridge() {
    windows->attach(app);
    desktop::Bridge::Options options;
    options.permissions = context.permissions;
    options.windows = {"main", "tray-popover"};
    bridge = std::make_shared<desktop::Bridge>(app, std::move(options));
    bridge->set_invoke_handler([](const desktop::Invocation& call, const desktop::Reply& reply) {
      if (call.command != "echo") return false;
      reply.ok(call.args);
      return true;
    });
    server = std::make_unique<desktop::headless::HeadlessServer>(bridge, *context.assets, hub);
    // Port 0 lets the system pick a free port, which port() reads back. A failed start ends the
    // process before loop_thread exists, so there is no thread to join.
    if (auto started = server->start(0); !started) {
      std::fprintf(stderr, "the bridge did not start: %s\n", started.error().c_str());
      std::exit(1);
    }
    // Started last, once app, bridge and server exist. The thread holds this, so a Bridge must
    // stay at one address.
    loop_thread = std::thread([this] { loop->run(app, {}); });
  }
  // The join returns only after loop->run has, so the exit request must come before it. Destroying
  // a thread that is still joinable would terminate the program.
  ~Bridge() {
    server->stop();
    loop->request_exit(0);
    loop_thread.join();
  }

  std::uint16_t port() const { return static_cast<std::uint16_t>(server->port()); }
  std::string host_line() const { return "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n"; }
};

// One real call on a fresh connection: milliseconds, or -1 without a right answer in time.
double real_call_ms(const Bridge& b, std::chrono::milliseconds limit) {
  const std::string body = R"({"cmd":"echo","args":{"n":1}})";
  // The clock starts before the connection is made, so connecting counts as part of the call.
  auto t0 = Clock::now();
  RawConnection c(b.port());
  if (!c.connected()) return -1;
  c.send("POST /ipc/main HTTP/1.1\r\n" + b.host_line() + "Authorization: Bearer " + b.server->token() +
         "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body);
  auto a = c.read_answer(limit);
  // The answer must match exactly: a refusal or a changed body counts as no answer.
  if (a.status != 200 || a.body != R"({"ok":{"n":1}})") return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Takes a copy, so the caller's order survives the sort. For an even count it picks the upper
// middle: of 100 values, v[50], the 51st smallest.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string ms(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f ms", v);
  return v < 0 ? std::string("no answer") : std::string(text);
}

}  // namespace

int main() {
  Bridge b;
  std::printf(
      "== headless bridge, 200 hostile sockets: 70 idle, 65 slow headers, 65 unauthenticated\n"
      "   chunked uploads declaring 16 MiB (each sends 64 KiB, then a new one starts)\n");

  for (int i = 0; i < 20; ++i) real_call_ms(b, 5s);  // warm-up
  std::vector<double> idle;
  // A failed call enters as -1 and sorts first. If 51 of the 100 failed, the median would be -1,
  // printed as "no answer", and both ratios would print as 0.00.
  for (int i = 0; i < 100; ++i) idle.push_back(real_call_ms(b, 5s));
  const double base = median(idle);

  std::vector<std::unique_ptr<RawConnection>> idle_sockets, slow, chunked;
  for (int i = 0; i < 70; ++i) idle_sockets.push_back(std::make_unique<RawConnection>(b.port()));
  for (int i = 0; i < 65; ++i) {
    slow.push_back(std::make_unique<RawConnection>(b.port()));
    slow.back()->send("POST /ipc/main HTTP/1.1\r\n");
  }
  // The chunk size is hexadecimal: 1000000 is 16,777,216 bytes. Only 65,536 follow, so the chunk
  // never completes, and with no Authorization line the request carries no token.
  const std::string upload = "POST /ipc/main HTTP/1.1\r\n" + b.host_line() +
                             "Transfer-Encoding: chunked\r\n\r\n1000000\r\n" + std::string(64 * 1024, 'a');
  for (int i = 0; i < 65; ++i) {
    chunked.push_back(std::make_unique<RawConnection>(b.port()));
    chunked.back()->send(upload);
  }
  std::atomic<bool> done = false;
  std::atomic<int> uploads = 65;
  // While this thread runs, nothing else touches slow. It sends whole header lines but never the
  // blank line that ends the headers, so the sockets stay active without completing a request.
  std::thread trickle([&] {
    while (!done) {
      for (auto& c : slow) c->send("X-Slow: 1\r\n");
      std::this_thread::sleep_for(100ms);
    }
  });
  // Keeps 65 uploads open: each refused one is replaced by a new one.
  std::thread uploader([&] {
    std::size_t next = 0;
    while (!done) {
      // c refers to the slot itself, so the assignment below destroys the old connection and puts
      // the new one in its place. The vector keeps its size, and no other thread uses it
      // meanwhile.
      auto& c = chunked[next];
      if (c->closed_within(1ms)) {
        c = std::make_unique<RawConnection>(b.port());
        c->send(upload);
        ++uploads;
      }
      next = (next + 1) % chunked.size();
    }
  });
  std::this_thread::sleep_for(300ms);

  std::vector<double> loaded;
  double worst = 0;
  int unanswered = 0;
  for (int i = 0; i < 100; ++i) {
    double v = real_call_ms(b, 8s);
    if (v < 0) ++unanswered;
    // An unanswered call counts as the full 8 s limit. Left at -1 it would sort first and make the
    // loaded median look better the more calls failed.
    loaded.push_back(v < 0 ? 8000 : v);
    worst = std::max(worst, v < 0 ? 8000 : v);
  }
  const double m = median(loaded);
  std::this_thread::sleep_for(5500ms);  // past the header deadline
  // Set after the wait, so that the slow sockets keep sending past the deadline. The join must
  // come before the sockets are probed below, as trickle uses slow too.
  done = true;
  trickle.join();
  uploader.join();
  std::size_t idle_cut = 0, slow_cut = 0;
  for (auto& c : idle_sockets) idle_cut += c->closed_within(1ms) ? 1 : 0;
  for (auto& c : slow) slow_cut += c->closed_within(1ms) ? 1 : 0;

  std::printf("  real call, idle bridge (baseline):   median %s (100 calls)\n", ms(base).c_str());
  std::printf("  real call, 200 hostile sockets:      median %s, worst %s, %d unanswered (100 calls)\n",
              ms(m).c_str(), ms(worst).c_str(), unanswered);
  std::printf("  ratio to the baseline:               %.2f (median), %.2f (worst)\n",
              base > 0 ? m / base : 0.0, base > 0 ? worst / base : 0.0);
  std::printf("  unauthenticated uploads refused:     %d\n", uploads.load());
  std::printf("  closed by the bridge after ~6 s:     %zu of 70 idle, %zu of 65 slow\n", idle_cut, slow_cut);
  return 0;
}
