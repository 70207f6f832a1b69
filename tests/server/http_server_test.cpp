#include "server/http_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "raw_client.h"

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
          if (token && *token == "t") return std::nullopt;
          HttpResponse res;
          res.status = 401;
          return res;
        },
        [this](HttpRequest& r) {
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

TEST_F(HttpServerTest, AnswersAndKeepsTheConnectionAlive) {
  start();
  RawConnection c(port);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(c.send("POST / HTTP/1.1\r\nHost: x\r\nX-Token: t\r\nContent-Length: 5\r\n\r\nhello"));
    RawAnswer a = c.read_answer();
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "5");
  }
}

TEST_F(HttpServerTest, UnauthenticatedChunkedUploadIsRefusedBeforeItsBodyIsRead) {
  start();
  RawConnection c(port);
  ASSERT_TRUE(c.send("POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"));
  RawAnswer a = c.read_answer();
  EXPECT_EQ(a.status, 401);
  EXPECT_TRUE(c.closed_within(1s));
  EXPECT_EQ(handled, 0);
}

TEST_F(HttpServerTest, OversizedDeclaredBodyIsRefusedBeforeItIsSent) {
  start();
  RawConnection c(port);
  ASSERT_TRUE(c.send("POST / HTTP/1.1\r\nHost: x\r\nX-Token: t\r\nContent-Length: 2097153\r\n\r\n"));
  EXPECT_EQ(c.read_answer().status, 413);
  EXPECT_EQ(handled, 0);
}

TEST_F(HttpServerTest, OversizedChunkedBodyIsCutOffAtTheCap) {
  HttpLimits limits;
  limits.max_body_bytes = 64 * 1024;
  start(limits);
  RawConnection c(port);
  ASSERT_TRUE(c.send("POST / HTTP/1.1\r\nHost: x\r\nX-Token: t\r\nTransfer-Encoding: chunked\r\n\r\n"));
  std::string chunk = "4000\r\n" + std::string(0x4000, 'a') + "\r\n";
  bool refused_early = false;
  for (int i = 0; i < 64; ++i)  // 1 MiB offered, 64 KiB allowed
    if (!c.send(chunk)) {
      refused_early = true;
      break;
    }
  RawAnswer a = c.read_answer();
  EXPECT_TRUE(a.status == 413 || refused_early);
  EXPECT_EQ(handled, 0);
}

TEST_F(HttpServerTest, HeaderFloodIsRefused) {
  start();
  struct Case {
    const char* name;
    std::string headers;
  };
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

TEST_F(HttpServerTest, SlowAndIdleConnectionsAreClosedAtTheHeaderDeadline) {
  HttpLimits limits;
  limits.header_deadline = 400ms;
  start(limits);
  RawConnection idle(port);
  RawConnection slow(port);
  slow.send("GET / HTTP/1.1\r\n");
  std::thread trickle([&] {
    for (int i = 0; i < 10; ++i) {
      std::this_thread::sleep_for(100ms);
      if (!slow.send("X-A: b\r\n")) break;
    }
  });
  EXPECT_TRUE(idle.closed_within(3s));
  trickle.join();
  EXPECT_TRUE(slow.closed_within(3s));
}

TEST_F(HttpServerTest, ConnectionsBeyondTheBoundAreClosed) {
  HttpLimits limits;
  limits.max_connections = 4;
  start(limits);
  std::vector<std::unique_ptr<RawConnection>> open;
  for (int i = 0; i < 4; ++i) open.push_back(std::make_unique<RawConnection>(port));
  std::this_thread::sleep_for(100ms);
  RawConnection extra(port);
  EXPECT_TRUE(extra.closed_within(2s));
  open.clear();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(request(port, "GET", "/", "X-Token: t\r\n").status, 200);
}

TEST_F(HttpServerTest, HostileSocketsDoNotDelayARealCall) {
  start();
  std::vector<std::unique_ptr<RawConnection>> hostile;
  for (int i = 0; i < 200; ++i) {
    hostile.push_back(std::make_unique<RawConnection>(port));
    if (i % 2) hostile.back()->send("GET / HTTP/1.1\r\nX-Slow: ");
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(request(port, "GET", "/", "X-Token: t\r\n").status, 200);
}

TEST_F(HttpServerTest, ABindToATakenPortFailsWithTheReason) {
  start();
  HttpServer second({}, nullptr, [](HttpRequest&) { return HttpResponse{}; });
  auto bound = second.listen("127.0.0.1", port);
  ASSERT_FALSE(bound);
  EXPECT_NE(bound.error().find("in use"), std::string::npos) << bound.error();
}

}  // namespace
}  // namespace quillo::testing
