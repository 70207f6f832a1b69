/*
 * Exercises the HTTP server over real loopback sockets: refusals made before a body is read,
 * limits on heads, bodies and connections, streamed and deferred answers, and stopping. A server
 * is given its limits, an optional check that can answer from the head alone, and a handler that
 * gets the request with its body. Most tests speak through RawConnection, which lets them send
 * half a request or leave early. The server's callbacks run on other threads than the test, so the
 * two meet through atomics, promises and mutexes.
 */
#include "server/http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "raw_client.h"
#include "test_support.h"

namespace quillo::testing {
namespace {

using namespace std::chrono_literals;
using server::HttpLimits;
using server::HttpRequest;
using server::HttpResponse;
using server::HttpServer;

// A server that refuses requests without "X-Token: t" before their body and
// answers the body's length otherwise.
class HttpServerTest : public ::testing::Test {
 protected:
  void start(HttpLimits limits = {}) {
    server = std::make_unique<HttpServer>(
        limits,
        [](const HttpRequest& r) -> std::optional<HttpResponse> {
          const std::string* token = r.header("X-Token");
          // An empty result lets the request go on to the handler; a response here ends it.
          if (token && *token == "t") return std::nullopt;
          HttpResponse res;
          res.status = 401;
          return res;
        },
        [this](HttpRequest& r) {
          // Lets a test prove that a refused request did not reach the handler.
          ++handled;
          HttpResponse res;
          res.body = std::to_string(r.body.size());
          return res;
        });
    auto bound = server->listen("127.0.0.1", 0);
    ASSERT_TRUE(bound) << bound.error();
    port = *bound;
  }

  std::unique_ptr<HttpServer> server;
  std::uint16_t port = 0;
  std::atomic<int> handled = 0;
};

TEST_F(HttpServerTest, answers_and_keeps_the_connection_alive) {
  start();
  RawConnection c(port);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(c.send("POST / HTTP/1.1\r\nHost: x\r\nX-Token: t\r\nContent-Length: 5\r\n\r\nhello"));
    RawAnswer a = c.read_answer();
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "5");
  }
}

TEST_F(HttpServerTest, unauthenticated_chunked_upload_is_refused_before_its_body_is_read) {
  start();
  RawConnection c(port);
  // The head is complete but no chunk follows, so an answer can only rest on the head.
  ASSERT_TRUE(c.send("POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"));
  RawAnswer a = c.read_answer();
  EXPECT_EQ(a.status, 401);
  // The connection has to end here: chunks still on their way would otherwise be read as the next
  // request.
  EXPECT_TRUE(c.closed_within(1s));
  EXPECT_EQ(handled, 0);
}

TEST_F(HttpServerTest, oversized_declared_body_is_refused_before_it_is_sent) {
  start();
  RawConnection c(port);
  // One byte more than 2 MiB is declared and none is sent, so the refusal rests on the declared
  // length.
  ASSERT_TRUE(c.send("POST / HTTP/1.1\r\nHost: x\r\nX-Token: t\r\nContent-Length: 2097153\r\n\r\n"));
  EXPECT_EQ(c.read_answer().status, 413);
  EXPECT_EQ(handled, 0);
}

TEST_F(HttpServerTest, oversized_chunked_body_is_cut_off_at_the_cap) {
  HttpLimits limits;
  limits.max_body_bytes = 64 * 1024;
  start(limits);
  RawConnection c(port);
  ASSERT_TRUE(c.send("POST / HTTP/1.1\r\nHost: x\r\nX-Token: t\r\nTransfer-Encoding: chunked\r\n\r\n"));
  // Chunk sizes are hexadecimal: 4000 is 16384 bytes, so four chunks fill the 64 KiB and the fifth
  // goes over.
  std::string chunk = "4000\r\n" + std::string(0x4000, 'a') + "\r\n";
  bool refused_early = false;
  for (int i = 0; i < 64; ++i)  // 1 MiB offered, 64 KiB allowed
    if (!c.send(chunk)) {
      refused_early = true;
      break;
    }
  RawAnswer a = c.read_answer();
  // A server that closes while the client is still sending can reset the connection, and the 413
  // may be lost with it. A failed send therefore counts as a refusal too.
  EXPECT_TRUE(a.status == 413 || refused_early);
  EXPECT_EQ(handled, 0);
}

// Bodies held at once are capped across connections: many uploads that
// each stay under the per-request cap held hundreds of MiB together.
TEST_F(HttpServerTest, bodies_in_flight_are_capped_across_connections) {
  HttpLimits limits;
  limits.max_body_bytes = 800;
  limits.max_body_bytes_in_flight = 1000;
  start(limits);
  auto head = [](int length) {
    return "POST / HTTP/1.1\r\nHost: x\r\nX-Token: t\r\nContent-Length: " + std::to_string(length) +
           "\r\n\r\n";
  };
  RawConnection slow(port);
  // The declared 600 bytes count against the 1000 although only 10 have come. A second 600 would
  // make 1200 and gets 503, while 300 makes 900 and fits.
  ASSERT_TRUE(slow.send(head(600) + std::string(10, 'a')));
  // Gives the server time to read this head before the next one asks for its share.
  std::this_thread::sleep_for(100ms);
  RawConnection over(port);
  ASSERT_TRUE(over.send(head(600)));
  EXPECT_EQ(over.read_answer().status, 503);
  RawConnection fits(port);
  ASSERT_TRUE(fits.send(head(300) + std::string(300, 'b')));
  EXPECT_EQ(fits.read_answer().body, "300");
  // With the 10 bytes sent before, this completes the 600.
  ASSERT_TRUE(slow.send(std::string(590, 'a')));
  EXPECT_EQ(slow.read_answer().body, "600");
  RawConnection again(port);
  ASSERT_TRUE(again.send(head(600) + std::string(600, 'c')));
  EXPECT_EQ(again.read_answer().body, "600") << "the budget came back with the answers";
}

// The answered body is given back while its connection stays open: a kept-alive
// connection held its last body (up to the cap) until its next request, and a
// few connections that once carried a large body kept tens of MiB for good.
TEST_F(HttpServerTest, a_large_body_is_given_back_with_its_answer_on_a_kept_alive_connection) {
  constexpr std::size_t kBody = std::size_t{4} << 20;
  HttpLimits limits;
  limits.max_body_bytes = 2 * kBody;
  start(limits);
  auto head = [](std::size_t length) {
    return "POST / HTTP/1.1\r\nHost: x\r\nX-Token: t\r\nContent-Length: " + std::to_string(length) +
           "\r\n\r\n";
  };
  RawConnection c(port);
  ASSERT_TRUE(c.send(head(5) + "hello"));  // the connection's own buffers exist from here on
  ASSERT_EQ(c.read_answer().body, "5");
  const auto before = heap_figures();
  if (!before) GTEST_SKIP() << "glibc's allocator does not serve malloc in this build";
  // The client's copy of the body is a temporary that is gone after this statement, so it does not
  // show in the later figures.
  ASSERT_TRUE(c.send(head(kBody) + std::string(kBody, 'a')));
  ASSERT_EQ(c.read_answer().body, std::to_string(kBody));
  const auto after = heap_figures();
  // A quarter of the body, 1 MiB, leaves room for unrelated allocations and is still far below the
  // 4 MiB a held body would add.
  EXPECT_LT(after->in_use, before->in_use + kBody / 4) << "the answered body is still held";
}

TEST_F(HttpServerTest, header_flood_is_refused) {
  start();
  struct Case {
    const char* name;
    std::string headers;
  };
  // The 200 short lines come to little more than 2 KB, so they are refused for their number; the
  // other case is a single header refused for its size.
  const std::vector<Case> cases = {
      {"many short header lines",
       [] {
         std::string h;
         for (int i = 0; i < 200; ++i) h += "X-A" + std::to_string(i) + ": b\r\n";
         return h;
       }()},
      {"one huge header", "X-Big: " + std::string(64 * 1024, 'x') + "\r\n"},
  };
  for (const auto& c : cases) {
    RawConnection conn(port);
    conn.send("GET / HTTP/1.1\r\nHost: x\r\nX-Token: t\r\n" + c.headers + "\r\n");
    EXPECT_EQ(conn.read_answer().status, 431) << c.name;
  }
  EXPECT_EQ(handled, 0);
}

TEST_F(HttpServerTest, slow_and_idle_connections_are_closed_at_the_header_deadline) {
  HttpLimits limits;
  limits.header_deadline = 400ms;
  start(limits);
  RawConnection idle(port);
  RawConnection slow(port);
  slow.send("GET / HTTP/1.1\r\n");
  // A line every 100 ms keeps the gaps well under the 400 ms deadline, while the ten lines
  // together take a second and the head is not finished even then.
  std::thread trickle([&] {
    for (int i = 0; i < 10; ++i) {
      std::this_thread::sleep_for(100ms);
      // A failed send means the server has already closed the connection.
      if (!slow.send("X-A: b\r\n")) break;
    }
  });
  EXPECT_TRUE(idle.closed_within(3s));
  // Joined before slow is used here again, so that two threads do not work on one connection.
  trickle.join();
  EXPECT_TRUE(slow.closed_within(3s));
}

TEST_F(HttpServerTest, connections_beyond_the_bound_are_closed) {
  HttpLimits limits;
  limits.max_connections = 4;
  start(limits);
  std::vector<std::unique_ptr<RawConnection>> open;
  for (int i = 0; i < 4; ++i) open.push_back(std::make_unique<RawConnection>(port));
  // Lets the server take in the four connections before the one too many arrives.
  std::this_thread::sleep_for(100ms);
  RawConnection extra(port);
  EXPECT_TRUE(extra.closed_within(2s));
  open.clear();
  // Lets the server notice the closed connections and free their places.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(request(port, "GET", "/", "X-Token: t\r\n").status, 200);
}

TEST_F(HttpServerTest, hostile_sockets_do_not_delay_a_real_call) {
  start();
  std::vector<std::unique_ptr<RawConnection>> hostile;
  for (int i = 0; i < 200; ++i) {
    hostile.push_back(std::make_unique<RawConnection>(port));
    // Half of the connections stop in the middle of a header line, the other half say nothing.
    if (i % 2) hostile.back()->send("GET / HTTP/1.1\r\nX-Slow: ");
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(request(port, "GET", "/", "X-Token: t\r\n").status, 200);
}

// A server whose every answer is a stream; the test holds the streams.
class StreamingServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The null check lets each request through to the handler.
    server = std::make_unique<HttpServer>(HttpLimits{}, nullptr, [this](HttpRequest&) {
      HttpResponse res;
      res.headers.emplace_back("Content-Type", "text/event-stream");
      server::StreamedBody body;
      // Called with the stream on the server's side; the test's thread waits for it in opened().
      body.open = [this](std::shared_ptr<server::ResponseStream> s) {
        // A promise can be set only once, so this also relies on the end being told a single time.
        s->on_end([this] { ended.set_value(); });
        std::lock_guard lock(mutex);
        stream = std::move(s);
        changed.notify_all();
      };
      body.idle_chunk = "idle";
      body.idle_interval = 50ms;
      res.stream = std::move(body);
      return res;
    });
    auto bound = server->listen("127.0.0.1", 0);
    ASSERT_TRUE(bound) << bound.error();
    port = *bound;
  }

  // Sends a request and waits up to ten seconds for its stream. The result is null when none came,
  // which callers must check. The member keeps a second reference, so letting go of the stream
  // takes a reset of both.
  std::shared_ptr<server::ResponseStream> opened(RawConnection& c) {
    c.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    std::unique_lock lock(mutex);
    changed.wait_for(lock, 10s, [this] { return stream != nullptr; });
    return stream;
  }

  std::unique_ptr<HttpServer> server;
  std::uint16_t port = 0;
  std::mutex mutex;
  std::condition_variable changed;
  std::shared_ptr<server::ResponseStream> stream;  // guarded by mutex
  std::promise<void> ended;
};

TEST_F(StreamingServerTest, chunks_go_out_in_order_with_idle_frames_until_the_stream_closes) {
  RawConnection c(port);
  auto s = opened(c);
  ASSERT_TRUE(s);
  std::promise<bool> first_sent;
  // The callback tells whether the chunk went out; the get() below waits for it.
  s->write("first", [&first_sent](bool sent) { first_sent.set_value(sent); });
  s->write("second");
  EXPECT_TRUE(first_sent.get_future().get());
  // Six idle intervals of 50 ms pass in silence, so idle frames must follow the second chunk.
  std::this_thread::sleep_for(300ms);
  s->close();
  EXPECT_TRUE(s->closed());
  RawAnswer a = c.read_answer(10s);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.header("transfer-encoding"), "chunked");
  EXPECT_EQ(a.header("content-type"), "text/event-stream");
  // Each frame is the length in hexadecimal, a line break, the data and a line break: 5 for first,
  // 6 for second, 4 for idle.
  EXPECT_TRUE(a.body.starts_with("5\r\nfirst\r\n6\r\nsecond\r\n4\r\nidle\r\n")) << a.body;
  // A chunk of length zero ends the body, which shows that the stream was closed in order and not
  // cut off.
  EXPECT_TRUE(a.body.ends_with("\r\n0\r\n\r\n")) << a.body;
  EXPECT_EQ(ended.get_future().wait_for(10s), std::future_status::ready);
}

TEST_F(StreamingServerTest, a_stream_ends_when_its_peer_leaves_or_the_server_stops) {
  struct Case {
    const char* name;
    std::function<void(std::unique_ptr<RawConnection>&, HttpServer&)> end;
  };
  const Case cases[] = {
      {"the peer leaves", [](std::unique_ptr<RawConnection>& c, HttpServer&) { c.reset(); }},
      {"the server stops", [](std::unique_ptr<RawConnection>&, HttpServer& s) { s.stop(); }},
  };
  for (const auto& k : cases) {
    // Each round needs a fresh server, since one of them stops it. The first call replaces the
    // unused server that the framework's own SetUp made.
    SetUp();
    auto c = std::make_unique<RawConnection>(port);
    auto s = opened(*c);
    ASSERT_TRUE(s) << k.name;
    k.end(c, *server);
    EXPECT_EQ(ended.get_future().wait_for(10s), std::future_status::ready) << k.name;
    std::promise<bool> late;
    s->write("late", [&late](bool sent) { late.set_value(sent); });
    auto result = late.get_future();
    // A write after the end may leave its callback uncalled or call it with false; only true would
    // be wrong.
    if (result.wait_for(2s) == std::future_status::ready) {
      EXPECT_FALSE(result.get()) << k.name;
    }
    EXPECT_TRUE(s->closed()) << k.name;
    // A stream's owner lets go of it once it ended, before the server goes
    // (as the bridge's event hub does): the handle needs the server's I/O context.
    s.reset();
    stream.reset();
    server.reset();
    // A used promise cannot be set again, so the next round gets a new one.
    ended = {};
  }
}

TEST_F(HttpServerTest, a_bind_to_a_taken_port_fails_with_the_reason) {
  start();
  HttpServer second({}, nullptr, [](HttpRequest&) { return HttpResponse{}; });
  auto bound = second.listen("127.0.0.1", port);
  ASSERT_FALSE(bound);
  EXPECT_NE(bound.error().find("in use"), std::string::npos) << bound.error();
}

// The call that makes the program quit (its handler still runs when the server
// is told to stop) gets its answer before the server ends.
TEST(HttpServerStop, a_call_taken_before_the_stop_still_gets_its_answer) {
  // The first promise tells that the handler has begun, the second lets it finish; between them
  // the test starts the stop.
  std::promise<void> called;
  std::promise<void> released;
  std::shared_future<void> release = released.get_future().share();
  HttpServer server({}, nullptr, [&](HttpRequest&) {
    called.set_value();
    release.wait();
    HttpResponse res;
    res.body = "bye";
    return res;
  });
  auto port = server.listen("127.0.0.1", 0);
  ASSERT_TRUE(port) << port.error();
  RawConnection c(*port);
  ASSERT_TRUE(c.send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"));
  called.get_future().wait();
  // stop() waits for the running handler, so on this thread it would keep the release below from
  // being reached.
  std::thread stopper([&] { server.stop(); });
  std::this_thread::sleep_for(200ms);  // the stop has begun and waits for the handler
  released.set_value();
  RawAnswer a = c.read_answer();
  stopper.join();
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "bye");
  EXPECT_TRUE(c.closed_within(1s));
}

// An answer too large for the socket buffers, whose reader lags, is still
// being written when the stop begins: it must reach the peer whole, not be cut
// when the server's threads end.
TEST(HttpServerStop, a_large_answer_read_slowly_arrives_whole_although_the_server_stops) {
  constexpr std::size_t kBody = 12 * 1024 * 1024;
  std::promise<void> answered;
  HttpServer server({}, nullptr, [&](HttpRequest&) {
    HttpResponse res;
    res.body.assign(kBody, 'q');
    // A different last byte shows that the end of the body arrived, besides its length.
    res.body.back() = '!';
    answered.set_value();
    return res;
  });
  auto port = server.listen("127.0.0.1", 0);
  ASSERT_TRUE(port) << port.error();

  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  const int small = 32 * 1024;  // no autotuning: the peer's window stays small
  // Set before connect, because the window scale is settled in the handshake.
  ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(*port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  // The stop must not begin before the handler has built its answer.
  answered.get_future().wait();

  std::thread stopper([&] { server.stop(); });
  // The reader lags: the stop has begun while most of the answer waits for room.
  std::this_thread::sleep_for(300ms);
  std::string received;
  std::array<char, 64 * 1024> chunk{};
  // Ends the loop when the server neither sends nor closes, so a failure shows as a short body and
  // not as a hanging test.
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < give_up) {
    pollfd p{fd, POLLIN, 0};
    // The short poll brings the loop back to its time check even when nothing arrives.
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
    // Zero means the server closed the connection, the usual way out once the whole answer was
    // read.
    if (n <= 0) break;
    received.append(chunk.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  stopper.join();

  const auto head_end = received.find("\r\n\r\n");
  ASSERT_NE(head_end, std::string::npos);
  EXPECT_TRUE(received.starts_with("HTTP/1.1 200")) << received.substr(0, 40);
  EXPECT_NE(received.substr(0, head_end).find("Content-Length: " + std::to_string(kBody)), std::string::npos);
  const std::string body = received.substr(head_end + 4);
  ASSERT_EQ(body.size(), kBody);
  EXPECT_EQ(body.back(), '!');
}

// A handler that hands its work elsewhere frees its thread at once; the reply
// goes out when the work is done, and a reply dropped unsent answers 503.
TEST(HttpServerDeferred, deferred_calls_hold_no_handler_thread_and_are_answered_once) {
  std::mutex mutex;
  std::vector<server::DeferredReply> held;
  HttpLimits limits;
  // With a single thread, a deferred call that held on to it would block both the other calls and
  // /now.
  limits.handler_threads = 1;
  HttpServer server(limits, nullptr, [&](HttpRequest& r) {
    HttpResponse res;
    if (r.path == "/now") {
      res.body = "now";
      return res;
    }
    res.deferred = [&](server::DeferredReply reply) {
      std::lock_guard lock(mutex);
      held.push_back(std::move(reply));
    };
    return res;
  });
  auto port = server.listen("127.0.0.1", 0);
  ASSERT_TRUE(port) << port.error();
  std::vector<std::future<RawAnswer>> later;
  for (int i = 0; i < 3; ++i)
    later.push_back(std::async(std::launch::async, [&] { return request(*port, "GET", "/later"); }));
  // Waits up to two seconds, 200 times 10 ms, until all three calls have handed over their
  // replies.
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard lock(mutex);
      if (held.size() == 3) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(request(*port, "GET", "/now").body, "now") << "the one handler thread is free";
  std::vector<server::DeferredReply> replies;
  {
    std::lock_guard lock(mutex);
    // Taken out under the lock, so the replies can be used below without it.
    replies.swap(held);
  }
  ASSERT_EQ(replies.size(), 3u);
  HttpResponse done;
  done.body = "done";
  replies[0](done);
  replies[0](done);  // a second reply is dropped
  // A reply may be sent from a thread the server knows nothing about.
  std::thread([r = std::move(replies[1]), done] { r(done); }).join();
  replies.clear();  // the third is dropped unsent
  std::vector<std::pair<int, std::string>> answers;
  for (auto& f : later) {
    RawAnswer a = f.get();
    answers.emplace_back(a.status, a.body);
  }
  // Which call got which reply depends on their order of arrival, so the answers are sorted by
  // status, which puts the 503 last.
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers[0], (std::pair<int, std::string>{200, "done"}));
  EXPECT_EQ(answers[1], (std::pair<int, std::string>{200, "done"}));
  EXPECT_EQ(answers[2].first, 503);
}

// A stream's writer and a deferred reply kept by their owner after the server
// went away are used and dropped without touching freed memory (the
// sanitizer build catches it).
TEST(HttpServerStop, handles_that_outlive_their_server_are_harmless) {
  // Declared before the server and filled by its callbacks, so both handles are still there when
  // it is destroyed.
  std::shared_ptr<server::ResponseStream> stream;
  server::DeferredReply reply;
  std::promise<void> both;
  std::atomic<int> seen = 0;
  auto server = std::make_unique<HttpServer>(HttpLimits{}, nullptr, [&](HttpRequest& r) {
    HttpResponse res;
    if (r.path == "/stream") {
      server::StreamedBody body;
      body.open = [&](std::shared_ptr<server::ResponseStream> s) {
        stream = std::move(s);
        // The two calls may arrive in either order; whichever comes second sets the promise, so it
        // is set once.
        if (++seen == 2) both.set_value();
      };
      res.stream = std::move(body);
    } else {
      res.deferred = [&](server::DeferredReply d) {
        reply = std::move(d);
        if (++seen == 2) both.set_value();
      };
    }
    return res;
  });
  auto port = server->listen("127.0.0.1", 0);
  ASSERT_TRUE(port) << port.error();
  RawConnection a(*port);
  RawConnection b(*port);
  ASSERT_TRUE(a.send("GET /stream HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(b.send("GET /later HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_EQ(both.get_future().wait_for(5s), std::future_status::ready);
  // Both calls are still open at this point. Each handle is then used and dropped with no server
  // behind it.
  server.reset();
  stream->write("late");
  stream->on_end([] {});
  stream->close();
  reply(HttpResponse{});
  stream.reset();
  reply = nullptr;
}

}  // namespace
}  // namespace quillo::testing
