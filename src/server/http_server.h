#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A small HTTP/1.1 server for loopback peers that may be hostile: every limit
// is checked while the request arrives, before its body is read whole.
namespace quillo::server {

struct HttpRequest {
  std::string method;                                        // as sent, e.g. "GET"
  std::string target;                                        // as sent
  std::string path;                                          // the target before '?'
  std::string query;                                         // the target after '?', without it
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
  std::string body;

  // The first header of this name (names compare case-insensitively), or null.
  const std::string* header(std::string_view name) const;
};

// The writing end of a streamed answer (chunked transfer encoding): chunks go
// out in the order written. Thread-safe; every method returns at once.
class ResponseStream {
 public:
  virtual ~ResponseStream() = default;
  // Queues a chunk. `sent`, when given, runs once on the server's thread: true
  // when the chunk is written, false when the stream ended before.
  virtual void write(std::string chunk, std::function<void(bool sent)> sent = nullptr) = 0;
  // Ends the answer after what is queued; later writes are dropped. Idempotent.
  virtual void close() = 0;
  // Whether close() was called or the stream ended.
  virtual bool closed() const = 0;
  // Runs once on the server's thread when the stream has ended: after close()
  // and the last chunk, or when the peer left, a write failed or the server
  // stopped. Runs soon when the stream has ended already.
  virtual void on_end(std::function<void()> callback) = 0;
};

// A streamed answer: its status and headers go out, then whatever is written
// to the stream, until the stream is closed; the connection ends with it.
struct StreamedBody {
  // Receives the stream on the server's thread before anything is sent; it
  // must return quickly (keep the stream and write to it from anywhere).
  std::function<void(std::shared_ptr<ResponseStream>)> open;
  // Written whenever nothing else went out for `idle_interval` (0: never), so
  // that peers and proxies see the stream alive.
  std::string idle_chunk;
  std::chrono::milliseconds idle_interval{0};
};

// Sends the answer of a deferred call, once, from any thread. Dropping every
// copy unsent answers 503, so the call still gets exactly one answer.
using DeferredReply = std::function<void(struct HttpResponse)>;

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::optional<StreamedBody> stream;  // when set, `body` is ignored
  // When set, the answer comes later: the server calls it on the handler
  // thread with the reply to send, and the handler thread is free again as
  // soon as it returns (work that waits on a peer goes elsewhere, the reply
  // travels with it). Status, headers and body of this answer are ignored.
  std::function<void(DeferredReply)> deferred;

  // Replaces every header of this name.
  void set_header(std::string name, std::string value);
};

// A plain-text answer (UTF-8).
HttpResponse text_answer(int status, std::string text);

struct HttpLimits {
  std::size_t max_body_bytes = std::size_t{2} << 20;  // declared or chunked; more answers 413
  // The bytes of bodies being received or handled, across all connections: a
  // request whose body (declared, or max_body_bytes when chunked) would go
  // over it answers 503 before its body is read.
  std::size_t max_body_bytes_in_flight = std::size_t{16} << 20;
  std::size_t max_header_bytes = 16 * 1024;  // request line and headers; more answers 431
  std::size_t max_header_count = 64;         // more answers 431
  // From the moment a connection waits for a request (new or kept alive) until
  // its headers are complete; a slow or idle connection is closed after it.
  std::chrono::milliseconds header_deadline{5000};
  std::chrono::milliseconds body_deadline{10000};
  std::chrono::milliseconds write_deadline{10000};
  std::size_t max_connections = 512;  // further connections are closed at once
  std::size_t io_threads = 2;         // the sockets' event loop
  std::size_t handler_threads = 4;    // handlers; they may block
};

class HttpServer {
 public:
  // Sees a request whose headers are read and whose body is not. An answer
  // refuses it: the answer is sent, the body is never read and the connection closes.
  using Screen = std::function<std::optional<HttpResponse>(const HttpRequest&)>;
  // Answers a whole request on a handler thread. An exception closes the
  // connection without an answer. An answer with a `stream` holds no thread
  // while it stays open.
  using Handler = std::function<HttpResponse(HttpRequest&)>;

  HttpServer(HttpLimits limits, Screen screen, Handler handler);
  ~HttpServer();  // stops
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds the address (a literal IP) and port (0: any free one) and serves on
  // its own threads. Answers the bound port, or the system's reason.
  std::expected<std::uint16_t, std::string> listen(std::string_view address, std::uint16_t port);
  // Closes the listener and every connection, ends every open stream; waits
  // for running handlers. Idempotent.
  void stop();

  std::uint16_t port() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace quillo::server
