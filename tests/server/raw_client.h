#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quillo::testing {

struct RawAnswer {
  int status = 0;                              // 0: the connection closed without an answer
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  bool has(std::string_view name) const { return headers.contains(std::string(name)); }
  std::string header(std::string_view name) const {
    auto it = headers.find(std::string(name));
    return it == headers.end() ? std::string() : it->second;
  }
};

// A plain TCP connection to 127.0.0.1 that sends exactly the bytes it is given.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  // False once the peer closed the connection.
  bool send(std::string_view bytes);
  // Reads one answer (headers, then Content-Length or up to the close).
  RawAnswer read_answer(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
  // Whether the peer closed the connection within the limit.
  bool closed_within(std::chrono::milliseconds limit);

 private:
  int fd_ = -1;
  std::string pending_;
};

// One request on a fresh connection; `Host` and `Connection: close` are added
// unless the headers name them.
RawAnswer request(std::uint16_t port, std::string_view method, std::string_view target,
                  std::string_view headers = "", std::string_view body = "");

}  // namespace quillo::testing
