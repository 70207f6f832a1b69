/*
 * Sends hand-written HTTP/1.1 requests over a loopback socket and parses what comes back, so that
 * a test controls the exact bytes on the wire. Bytes received past the end of one answer stay in
 * pending_, and the next read_answer starts from them, so answers on one connection are read in
 * the order they arrive. closed_within throws away what it receives and belongs after the last
 * answer of interest. request wraps one connect, one send and one read, and its connection ends
 * with the call.
 */
#include "raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace quillo::testing {

RawConnection::RawConnection(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // The kernel may take just part of the bytes, so the accepted prefix is dropped and the loop
    // goes on. MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising
    // SIGPIPE, which would end the test process.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool RawConnection::closed_within(std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd_, POLLIN, 0};
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
            .count());
    // A remainder under one millisecond truncates to 0, which would make the loop spin, so poll
    // waits at least 1 ms. A timeout goes back to the deadline check.
    if (::poll(&p, 1, std::max(left, 1)) <= 0) continue;
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return true;
  }
  return false;
}

RawAnswer RawConnection::read_answer(std::chrono::milliseconds limit) {
  RawAnswer answer;
  auto until = std::chrono::steady_clock::now() + limit;
  bool closed = false;
  // False means that no bytes were added. closed is set when recv reports the end or an error, but
  // not when the deadline passes.
  auto fill = [&]() {
    char buf[65536];
    pollfd p{fd_, POLLIN, 0};
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
            .count());
    if (left <= 0 || ::poll(&p, 1, left) <= 0) return false;
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      closed = true;
      return false;
    }
    pending_.append(buf, static_cast<std::size_t>(n));
    return true;
  };
  std::size_t head_end;
  // The blank line can be split between two reads, so the whole buffer is searched again after
  // each one. If it does not come in time, status stays 0.
  while ((head_end = pending_.find("\r\n\r\n")) == std::string::npos)
    if (!fill()) return answer;
  std::string head = pending_.substr(0, head_end);
  pending_.erase(0, head_end + 4);
  std::size_t line_end = head.find("\r\n");
  std::string status_line = head.substr(0, line_end);
  // For "HTTP/1.1 200 OK" the text after the first space is "200 OK", and atoi stops at the next
  // space with 200.
  answer.status = std::atoi(status_line.substr(status_line.find(' ') + 1).c_str());
  std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    auto colon = line.find(':');
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    // A repeated header name keeps its last value.
    answer.headers[name] = value;
    pos = end + 2;
  }
  if (answer.has("content-length")) {
    std::size_t length = std::stoul(answer.header("content-length"));
    // A close or the deadline may end this early, and the body is then shorter than the announced
    // length.
    while (pending_.size() < length)
      if (!fill()) break;
    answer.body = pending_.substr(0, length);
    pending_.erase(0, std::min(length, pending_.size()));
  } else {
    while (!closed && fill()) {
    }
    answer.body = std::move(pending_);
    pending_.clear();
  }
  return answer;
}

RawAnswer request(std::uint16_t port, std::string_view method, std::string_view target,
                  std::string_view headers, std::string_view body) {
  RawConnection c(port);
  std::string lower_headers(headers);
  std::transform(lower_headers.begin(), lower_headers.end(), lower_headers.begin(),
                 [](unsigned char ch) { return std::tolower(ch); });
  std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  if (lower_headers.find("host:") == std::string::npos)
    text += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  // An answer without a length is read up to the close, so without this header a kept-open
  // connection would hold read_answer until its limit.
  if (lower_headers.find("connection:") == std::string::npos) text += "Connection: close\r\n";
  text += headers;
  if (!body.empty() && lower_headers.find("content-length:") == std::string::npos &&
      lower_headers.find("transfer-encoding:") == std::string::npos)
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  text += "\r\n";
  text += body;
  c.send(text);
  return c.read_answer();
}

}  // namespace quillo::testing
