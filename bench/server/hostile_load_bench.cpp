// Candidate HTTP servers under the load a hostile local process can make:
// idle and slow sockets, an unauthenticated chunked upload, a header flood.
// Each candidate refuses requests without "X-Token: t" and answers "ok".
// Prints one table; the figure is the real call's latency under load beside
// the same call on the idle server.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef QUILLO_BENCH_MHD
#include <microhttpd.h>
#endif

#include "raw_client.h"
#include "server/http_server.h"

using namespace std::chrono_literals;
using quillo::testing::RawConnection;
using Clock = std::chrono::steady_clock;

namespace {

// start and stop share their server through the pointers they capture, so copies of a Candidate
// act on the same one. measure() calls start once, uses the port it returns, then calls stop.
struct Candidate {
  std::string name;
  std::function<std::uint16_t()> start;
  std::function<void()> stop;
};

Candidate httplib_candidate() {
  // std::function needs copyable captures, which a server or a std::thread is not. The shared
  // pointers also keep both alive after this function returns.
  auto server = std::make_shared<httplib::Server>();
  auto thread = std::make_shared<std::thread>();
  return {"cpp-httplib 0.11 (24 workers, 8 MiB cap)",
          [server, thread] {
            server->set_payload_max_length(std::size_t{8} << 20);
            // The server takes ownership of the returned pool. cpp-httplib keeps a connection on
            // one worker while it is open, so 24 open sockets can occupy them all and a further
            // call waits in the queue.
            server->new_task_queue = [] { return new httplib::ThreadPool(24); };
            auto handler = [](const httplib::Request& req, httplib::Response& res) {
              if (req.get_header_value("X-Token") != "t") {
                res.status = 401;
                return;
              }
              res.set_content("ok", "text/plain");
            };
            server->Get("/", handler);
            server->Post("/", handler);
            // Binding before the thread starts makes the port known at once. Listening blocks, so
            // it has a thread of its own, and the loop waits until the server runs before the port
            // is handed out.
            int port = server->bind_to_any_port("127.0.0.1");
            *thread = std::thread([server] { server->listen_after_bind(); });
            while (!server->is_running()) std::this_thread::sleep_for(1ms);
            return static_cast<std::uint16_t>(port);
          },
          [server, thread] {
            server->stop();
            if (thread->joinable()) thread->join();
          }};
}

#ifdef QUILLO_BENCH_MHD
// libmicrohttpd calls this several times per request: first with *state null once the headers are
// read, then for each piece of body, then with *upload_size at 0 for the answer. MHD_YES without a
// queued response asks for the next call.
MHD_Result mhd_answer(void*, MHD_Connection* c, const char*, const char*, const char*, const char*,
                      size_t* upload_size, void** state) {
  // Only its address matters: a non-null mark that this request passed the token check. The value
  // is never read.
  static int accepted;
  if (*state == nullptr) {
    const char* token = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "X-Token");
    if (!token || std::string(token) != "t") {
      // Queued on the first call, so the refusal comes before the body is read. Destroying the
      // response drops this function's own reference; the queue holds another.
      MHD_Response* r = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
      MHD_Result ret = MHD_queue_response(c, 401, r);
      MHD_destroy_response(r);
      return ret;
    }
    *state = &accepted;
    return MHD_YES;
  }
  if (*upload_size) {
    *upload_size = 0;
    return MHD_YES;
  }
  // MHD_RESPMEM_PERSISTENT means the bytes are not copied, so the buffer must outlive the
  // response; hence static. The length 2 leaves out the ending zero.
  static char ok[] = "ok";
  MHD_Response* r = MHD_create_response_from_buffer(2, ok, MHD_RESPMEM_PERSISTENT);
  MHD_Result ret = MHD_queue_response(c, 200, r);
  MHD_destroy_response(r);
  return ret;
}

Candidate mhd_candidate() {
  auto daemon = std::make_shared<MHD_Daemon*>(nullptr);
  // The options are variadic, so the compiler can't convert them: each value needs the exact type
  // the library reads, unsigned for the counts and size_t for the memory limit, and MHD_OPTION_END
  // must close the list.
  return {"libmicrohttpd 0.9.75 (epoll, 4 threads, 512 conns, 5 s timeout, 32 KiB/conn)",
          [daemon] {
            *daemon =
                MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL, 0, nullptr, nullptr,
                                 &mhd_answer, nullptr, MHD_OPTION_CONNECTION_LIMIT, 512u,
                                 MHD_OPTION_CONNECTION_TIMEOUT, 5u, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
                                 std::size_t{32 * 1024}, MHD_OPTION_THREAD_POOL_SIZE, 4u, MHD_OPTION_END);
            return static_cast<std::uint16_t>(MHD_get_daemon_info(*daemon, MHD_DAEMON_INFO_BIND_PORT)->port);
          },
          [daemon] { MHD_stop_daemon(*daemon); }};
}
#endif

Candidate beast_candidate() {
  auto server = std::make_shared<std::unique_ptr<quillo::server::HttpServer>>();
  return {"Boost.Beast server of src/server (2 io + 4 handler threads, 5 s header deadline)",
          [server] {
            *server = std::make_unique<quillo::server::HttpServer>(
                quillo::server::HttpLimits{},
                [](const quillo::server::HttpRequest& r) -> std::optional<quillo::server::HttpResponse> {
                  // An empty optional lets the request go on to the handler below; a response
                  // refuses it here. The pointer is tested first, for a request without the
                  // header.
                  const std::string* token = r.header("X-Token");
                  if (token && *token == "t") return std::nullopt;
                  return quillo::server::text_answer(401, "");
                },
                [](quillo::server::HttpRequest&) { return quillo::server::text_answer(200, "ok"); });
            return *(*server)->listen("127.0.0.1", 0);
          },
          [server] { (*server)->stop(); }};
}

// One real call on a fresh connection: milliseconds, or -1 without an answer in time.
double real_call_ms(std::uint16_t port, std::chrono::milliseconds limit) {
  auto t0 = Clock::now();
  RawConnection c(port);
  if (!c.connected()) return -1;
  c.send("GET / HTTP/1.1\r\nHost: x\r\nX-Token: t\r\nConnection: close\r\n\r\n");
  auto a = c.read_answer(limit);
  if (a.status != 200) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Keeps the first six characters: 0.123456 gives "0.1234 ms", 8000.000000 gives "8000.0 ms".
std::string ms(double v) { return v < 0 ? std::string("no answer") : std::to_string(v).substr(0, 6) + " ms"; }

void measure(Candidate candidate) {
  std::uint16_t port = candidate.start();
  std::printf("\n== %s\n", candidate.name.c_str());

  std::vector<double> idle;
  for (int i = 0; i < 50; ++i) idle.push_back(real_call_ms(port, 5s));
  double base = median(idle);
  std::printf("  real call, idle server:            median %s\n", ms(base).c_str());

  {  // 200 idle sockets, 30 of them sending one header line a second
    std::vector<std::unique_ptr<RawConnection>> hostile;
    for (int i = 0; i < 200; ++i) hostile.push_back(std::make_unique<RawConnection>(port));
    for (int i = 0; i < 30; ++i) hostile[static_cast<std::size_t>(i)]->send("GET / HTTP/1.1\r\n");
    std::atomic<bool> done = false;
    std::thread trickle([&] {
      while (!done) {
        for (int i = 0; i < 30; ++i) hostile[static_cast<std::size_t>(i)]->send("X-Slow: 1\r\n");
        // The second is slept in ten steps, so done is noticed within about 100 ms.
        for (int k = 0; k < 10 && !done; ++k) std::this_thread::sleep_for(100ms);
      }
    });
    std::this_thread::sleep_for(300ms);
    std::vector<double> loaded;
    double worst = 0;
    for (int i = 0; i < 8; ++i) {
      double v = real_call_ms(port, 8s);
      // A missed answer counts as 8000 ms, the limit, so failures push the median up. Of these 8
      // values median() takes the fifth smallest.
      loaded.push_back(v < 0 ? 8000 : v);
      worst = std::max(worst, v < 0 ? 8000 : v);
      std::this_thread::sleep_for(200ms);
    }
    double m = median(loaded);
    std::printf("  real call, 200 hostile sockets:    median %s, worst %s%s (ratio to idle %.1f)\n",
                ms(m).c_str(), ms(worst).c_str(), worst >= 8000 ? " (capped at 8 s)" : "",
                base > 0 ? m / base : 0.0);
    // Starting 2 s in the past leaves about 6 s to wait. The 300 ms lead and the eight 200 ms
    // pauses have already used 1.9 s, so the sockets end up about 8 s old, plus the time of the
    // calls.
    auto started = Clock::now() - 2s;
    while (Clock::now() - started < 8s) std::this_thread::sleep_for(100ms);
    done = true;
    trickle.join();
    std::size_t slow_closed = 0, idle_closed = 0;
    for (std::size_t i = 0; i < hostile.size(); ++i)
      (i < 30 ? slow_closed : idle_closed) += hostile[i]->closed_within(1ms) ? 1 : 0;
    std::printf("  closed by the server after ~8 s:   %zu of 30 slow, %zu of 170 idle\n", slow_closed,
                idle_closed);
  }
  std::this_thread::sleep_for(200ms);

  {  // an unauthenticated 64 MiB chunked upload
    RawConnection c(port);
    c.send("POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
    // The size line is hexadecimal: 10000 is 65,536 bytes, and 1024 such chunks make 64 MiB.
    std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
    std::size_t sent = 0;
    auto t0 = Clock::now();
    quillo::testing::RawAnswer a;
    for (int i = 0; i < 1024; ++i) {
      if (!c.send(chunk)) break;
      sent += 0x10000;
    }
    c.send("0\r\n\r\n");
    a = c.read_answer(10s);
    std::printf("  unauthenticated 64 MiB chunked:    %zu KiB accepted before status %d (%.0f ms)\n",
                sent / 1024, a.status, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  {  // a header flood
    RawConnection c(port);
    c.send("GET / HTTP/1.1\r\nHost: x\r\nX-Token: t\r\n");
    std::size_t lines = 0;
    std::string block;
    // 1000 lines of 8 bytes, so a block is 8,000 bytes and 100 blocks are 100,000 lines. The count
    // below grows by whole blocks.
    for (int i = 0; i < 1000; ++i) block += "X-F: 1\r\n";
    for (int i = 0; i < 100; ++i) {
      if (!c.send(block)) break;
      lines += 1000;
    }
    c.send("\r\n");
    auto a = c.read_answer(5s);
    std::printf("  100,000 header lines:              %zu lines sent, status %d\n", lines, a.status);
  }
  candidate.stop();
}

}  // namespace

int main() {
  // One candidate is stopped before the next starts, so they do not compete for the machine.
  measure(httplib_candidate());
#ifdef QUILLO_BENCH_MHD
  measure(mhd_candidate());
#endif
  measure(beast_candidate());
  return 0;
}
