// Bytes a local process sends to the HTTP server, over a real loopback
// connection: the server answers with a well-formed status line or closes,
// and serves the next connection whatever came before.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "fuzz_check.h"
#include "server/http_server.h"

namespace {

using namespace quillo;

server::HttpServer& shared_server() {
  static const std::unique_ptr<server::HttpServer> instance = [] {
    server::HttpLimits limits;
    limits.max_body_bytes = 64 * 1024;
    limits.max_body_bytes_in_flight = 256 * 1024;
    limits.header_deadline = std::chrono::milliseconds(300);
    limits.body_deadline = std::chrono::milliseconds(300);
    limits.write_deadline = std::chrono::milliseconds(300);
    auto screen = [](const server::HttpRequest& request) -> std::optional<server::HttpResponse> {
      fuzz::check(request.target.starts_with(request.path), "the path is the target's start");
      if (request.path == "/refused") return server::text_answer(403, "refused");
      return std::nullopt;
    };
    auto handler = [](server::HttpRequest& request) {
      const std::string* type = request.header("Content-Type");
      return server::text_answer(200, request.method + " " + request.path + " " +
                                          std::to_string(request.body.size()) + (type ? " " + *type : ""));
    };
    auto made = std::make_unique<server::HttpServer>(limits, screen, handler);
    auto bound = made->listen("127.0.0.1", 0);
    fuzz::check(bound.has_value(), "the server listens");
    return made;
  }();
  return *instance;
}

// Sends the bytes, ends the sending side and reads until the server closes
// (or a second passes); answers what came back.
std::string exchange(std::uint16_t port, std::string_view bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  fuzz::check(fd >= 0, "a socket can be made");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  fuzz::check(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0,
              "the server accepts");
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may refuse and close before all is sent
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  char buffer[4096];
  while (std::chrono::steady_clock::now() < until) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& server = shared_server();
  const std::string answer = exchange(server.port(), fuzz::as_text(data, size));
  fuzz::check(answer.empty() || answer.starts_with("HTTP/1.1 "), "an answer starts with its status line");
  // The server still answers a plain request after whatever came before.
  const std::string plain =
      exchange(server.port(), "GET /after HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  fuzz::check(plain.starts_with("HTTP/1.1 200 "), "the next request is answered");
  return 0;
}
