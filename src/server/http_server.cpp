#include "server/http_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <chrono>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quillo::server {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

HttpResponse plain(int status, std::string text) { return text_answer(status, std::move(text)); }

// A body this large is followed by a trim of the allocator's arenas.
constexpr std::size_t kTrimAfterBodyBytes = std::size_t{1} << 20;

void return_free_memory() {
#if defined(__GLIBC__)
  (void)::malloc_trim(0);
#endif
}

}  // namespace

HttpResponse text_answer(int status, std::string text) {
  HttpResponse res;
  res.status = status;
  res.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  res.body = std::move(text);
  return res;
}

const std::string* HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (iequals(key, name)) return &value;
  return nullptr;
}

void HttpResponse::set_header(std::string name, std::string value) {
  std::erase_if(headers, [&](const auto& h) { return iequals(h.first, name); });
  headers.emplace_back(std::move(name), std::move(value));
}

namespace {
class Session;
}

// Shared with every handle that can outlive the server object (a stream's
// writer, a deferred call's reply): those keep the I/O context they post to
// alive, so a handle used or dropped after the stop is harmless.
struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
  HttpLimits limits;
  Screen screen;
  Handler handler;
  std::atomic<std::size_t> connections{0};
  std::atomic<std::size_t> body_bytes_in_flight{0};

  bool reserve_body(std::size_t bytes) {
    std::size_t now = body_bytes_in_flight.load();
    do {
      if (now + bytes > limits.max_body_bytes_in_flight) return false;
    } while (!body_bytes_in_flight.compare_exchange_weak(now, now + bytes));
    return true;
  }
  // Calls handed to the handler whose answer is not written yet: a stop lets
  // them go out (the call that asked to quit gets its answer).
  std::atomic<std::size_t> answers_due{0};
  std::atomic<bool> stopped{false};
  std::uint16_t bound_port = 0;
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  // Keeps the I/O threads turning while nothing waits on a socket (a handler
  // still works on a call after the acceptor closed); until the stop ends them.
  net::executor_work_guard<net::io_context::executor_type> turning{ioc.get_executor()};
  net::thread_pool handlers;
  std::vector<std::thread> threads;
  std::mutex stop_mutex;
  std::mutex streams_mutex;
  std::vector<std::weak_ptr<Session>> streams;  // the sessions that stream an answer

  Impl(HttpLimits l, Screen s, Handler h)
      : limits(l),
        screen(std::move(s)),
        handler(std::move(h)),
        handlers(std::max<std::size_t>(1, l.handler_threads)) {}

  void accept();
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, HttpServer::Impl* server) : stream_(std::move(socket)), server_(server) {}
  ~Session() {
    release_body();
    answered();
    server_->connections.fetch_sub(1);
  }

  void start() { read_next(); }

 private:
  const HttpLimits& limits() const { return server_->limits; }

  void read_next() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(limits().max_header_bytes));
    // No body limit yet: a declared length over it would be refused while the
    // headers are parsed, before the screen could refuse the request for what it is.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(limits().header_deadline);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
  }

  void on_header(beast::error_code ec) {
    if (ec == http::error::header_limit) return finish(plain(431, "Request header fields too large"), false);
    if (ec == http::error::body_limit) return finish(plain(413, "Payload too large"), false);
    if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
        ec == net::error::operation_aborted)
      return close();
    if (ec) return finish(plain(400, "Bad request"), false);

    const auto& head = parser_->get();
    request_ = HttpRequest{};
    request_.method = std::string(head.method_string());
    request_.target = std::string(head.target());
    std::size_t count = 0;
    for (const auto& field : head) {
      if (++count > limits().max_header_count)
        return finish(plain(431, "Too many request header fields"), false);
      request_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    auto q = request_.target.find('?');
    request_.path = request_.target.substr(0, q);
    if (q != std::string::npos) request_.query = request_.target.substr(q + 1);
    keep_alive_ = head.keep_alive();

    if (server_->screen) {
      std::optional<HttpResponse> refusal;
      try {
        refusal = server_->screen(request_);
      } catch (...) {
        return close();
      }
      if (refusal) return finish(std::move(*refusal), false);
    }
    const auto declared = parser_->content_length();
    if (declared && *declared > limits().max_body_bytes)
      return finish(plain(413, "Payload too large"), false);
    parser_->body_limit(limits().max_body_bytes);
    const std::size_t body_bytes =
        declared ? static_cast<std::size_t>(*declared) : (parser_->chunked() ? limits().max_body_bytes : 0);
    if (body_bytes > 0) {
      if (!server_->reserve_body(body_bytes)) return finish(plain(503, "Server busy"), false);
      reserved_body_ = body_bytes;
    }

    if (parser_->is_done()) return dispatch();
    if (const auto* expect = request_.header("Expect"); expect && iequals(*expect, "100-continue")) {
      auto cont = std::make_shared<http::response<http::empty_body>>(http::status::continue_, head.version());
      stream_.expires_after(limits().write_deadline);
      http::async_write(stream_, *cont,
                        [self = shared_from_this(), cont](beast::error_code wec, std::size_t) {
                          if (wec) return self->close();
                          self->read_body();
                        });
      return;
    }
    read_body();
  }

  void read_body() {
    stream_.expires_after(limits().body_deadline);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_body(ec); });
  }

  void on_body(beast::error_code ec) {
    if (ec == http::error::body_limit) return finish(plain(413, "Payload too large"), false);
    if (ec == beast::error::timeout || ec == net::error::operation_aborted) return close();
    if (ec) return finish(plain(400, "Bad request"), false);
    dispatch();
  }

  void dispatch() {
    if (server_->stopped.load()) return close();
    request_.body = std::move(parser_->get().body());
    stream_.expires_never();
    answer_due_ = true;
    server_->answers_due.fetch_add(1);
    net::post(server_->handlers, [self = shared_from_this()] {
      std::optional<HttpResponse> answer;
      try {
        answer = self->server_->handler(self->request_);
        if (answer && answer->deferred) {
          auto start = std::move(answer->deferred);
          start(self->deferred_reply());
          return;
        }
      } catch (...) {
        answer.reset();
      }
      net::post(self->stream_.get_executor(), [self, answer = std::move(answer)]() mutable {
        if (!answer) return self->close();
        self->finish(std::move(*answer), self->keep_alive_);
      });
    });
  }

  DeferredReply deferred_reply();

  // Once the server stops, an answer still goes out, and the connection ends
  // with it; no stream starts.
  void finish(HttpResponse answer, bool keep_alive) {
    answer.deferred = nullptr;
    release_body();
    const bool stopping = server_->stopped.load();
    if (answer.stream) {
      answered();
      if (stopping) return close();
      return start_stream(std::move(answer));
    }
    keep_alive = keep_alive && !stopping;
    auto res = std::make_shared<http::response<http::string_body>>();
    res->result(static_cast<unsigned>(answer.status));
    res->version(11);
    for (auto& [name, value] : answer.headers) res->insert(name, value);
    res->body() = std::move(answer.body);
    res->keep_alive(keep_alive);
    res->prepare_payload();
    stream_.expires_after(limits().write_deadline);
    http::async_write(stream_, *res,
                      [self = shared_from_this(), res, keep_alive](beast::error_code ec, std::size_t) {
                        self->answered();
                        if (ec) return self->close();
                        if (!keep_alive || self->server_->stopped.load()) return self->drain_then_close();
                        self->read_next();
                      });
  }

  // The body's bytes leave the budget once its call is answered; the request
  // and the read buffer give their memory back with them. The body's storage
  // is swapped out, not assigned an empty string: that assignment keeps the
  // storage, and a kept-alive connection would hold its last body (up to the
  // cap) until its next request or its close. After a large body the allocator
  // is asked to return what its arenas keep free: a body parsed into many small
  // values leaves them free in the handler threads' arenas, which free() does
  // not shorten for small blocks (large blocks go back on free: platform/memory.h).
  void release_body() {
    if (reserved_body_ == 0) return;
    server_->body_bytes_in_flight.fetch_sub(std::exchange(reserved_body_, 0));
    const bool large = request_.body.capacity() >= kTrimAfterBodyBytes;
    std::string().swap(request_.body);
    buffer_.shrink_to_fit();
    if (large) return_free_memory();
  }

  void answered() {
    if (std::exchange(answer_due_, false)) server_->answers_due.fetch_sub(1);
  }

  // Closing with unread bytes would reset the connection and could destroy the
  // answer before the peer reads it: stop sending, read and drop a little of
  // what still comes for a short while, then close.
  void drain_then_close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(std::chrono::milliseconds(500));
    drain(256 * 1024);
  }

  void drain(std::size_t budget) {
    auto scratch = std::make_shared<std::array<char, 16384>>();
    stream_.async_read_some(net::buffer(*scratch), [self = shared_from_this(), scratch, budget](
                                                       beast::error_code ec, std::size_t n) {
      if (ec || n >= budget) return self->close();
      self->drain(budget - n);
    });
  }

  void close() {
    release_body();
    answered();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

 public:
  void finish_deferred(HttpResponse answer) { finish(std::move(answer), keep_alive_); }

  // The streamed answer. Everything below runs on the connection's strand;
  // SessionStream posts onto it.
  net::any_io_executor executor() { return stream_.get_executor(); }

  void stream_write(std::string chunk, std::function<void(bool)> sent) {
    if (stream_ended_ || stream_closing_) {
      if (sent) sent(false);
      return;
    }
    outbox_.push_back({std::move(chunk), std::move(sent)});
    pump();
  }

  void stream_close() {
    stream_closing_ = true;
    pump();
  }

  void stream_on_end(std::function<void()> callback) {
    if (stream_ended_) return callback();
    end_callbacks_.push_back(std::move(callback));
  }

  // Ends the streamed answer: what is still queued is dropped, the callbacks
  // run, and the connection closes (`clean`: after the peer had a moment to read).
  void end_stream(bool clean) {
    if (stream_ended_) return;
    stream_ended_ = true;
    stream_closed_->store(true);
    auto dropped = std::move(outbox_);
    outbox_.clear();
    for (auto& item : dropped)
      if (item.sent) item.sent(false);
    auto callbacks = std::move(end_callbacks_);
    end_callbacks_.clear();
    for (auto& callback : callbacks) {
      try {
        callback();
      } catch (...) {
      }
    }
    {
      std::lock_guard lock(server_->streams_mutex);
      std::erase_if(server_->streams, [this](const std::weak_ptr<Session>& w) {
        auto s = w.lock();
        return !s || s.get() == this;
      });
    }
    if (!clean) return close();
    // The read that watches the peer is still pending: it ends when the peer
    // closes; the timer ends a peer that does not.
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    timer_.expires_after(std::chrono::seconds(1));
    timer_.async_wait([self = shared_from_this()](beast::error_code) { self->close(); });
  }

  const std::shared_ptr<std::atomic<bool>>& stream_closed() const { return stream_closed_; }

 private:
  struct Outgoing {
    std::string chunk;
    std::function<void(bool)> sent;
  };

  void start_stream(HttpResponse answer);

  // Reads nothing a peer of an event stream would send: any byte, the end of
  // the connection or an error ends the stream.
  void watch_peer() {
    stream_.async_read_some(net::buffer(peer_bytes_),
                            [self = shared_from_this()](beast::error_code, std::size_t) {
                              if (!self->stream_ended_) return self->end_stream(false);
                              self->close();
                            });
  }

  void pump() {
    if (!head_sent_ || writing_ || stream_ended_) return;
    if (outbox_.empty()) {
      if (!stream_closing_) return;
      writing_ = true;
      stream_.expires_after(limits().write_deadline);
      net::async_write(stream_, http::make_chunk_last(),
                       [self = shared_from_this()](beast::error_code ec, std::size_t) {
                         self->writing_ = false;
                         self->end_stream(!ec);
                       });
      return;
    }
    writing_ = true;
    auto item = std::make_shared<Outgoing>(std::move(outbox_.front()));
    outbox_.pop_front();
    // The read that watches the peer is pending: this deadline is the write's alone.
    stream_.expires_after(limits().write_deadline);
    net::async_write(stream_, http::make_chunk(net::buffer(item->chunk)),
                     [self = shared_from_this(), item](beast::error_code ec, std::size_t) {
                       self->writing_ = false;
                       if (item->sent) item->sent(!ec);
                       if (ec) return self->end_stream(false);
                       self->arm_idle();
                       self->pump();
                     });
  }

  void arm_idle() {
    if (streamed_.idle_interval.count() <= 0 || stream_ended_ || stream_closing_) return;
    timer_.expires_after(streamed_.idle_interval);
    timer_.async_wait([self = shared_from_this(), generation = ++idle_generation_](beast::error_code ec) {
      if (ec || generation != self->idle_generation_ || self->stream_ended_ || self->stream_closing_) return;
      if (!self->writing_ && self->outbox_.empty()) self->stream_write(self->streamed_.idle_chunk, nullptr);
    });
  }

  beast::tcp_stream stream_;
  HttpServer::Impl* server_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  HttpRequest request_;
  bool keep_alive_ = false;
  std::size_t reserved_body_ = 0;  // of the server's in-flight body budget
  bool answer_due_ = false;        // counted in the server's answers_due

  net::steady_timer timer_{stream_.get_executor()};
  StreamedBody streamed_;
  std::deque<Outgoing> outbox_;
  std::vector<std::function<void()>> end_callbacks_;
  std::shared_ptr<std::atomic<bool>> stream_closed_ = std::make_shared<std::atomic<bool>>(false);
  std::array<char, 512> peer_bytes_{};
  std::uint64_t idle_generation_ = 0;
  bool head_sent_ = false;
  bool writing_ = false;
  bool stream_closing_ = false;
  bool stream_ended_ = false;
};

class SessionStream final : public ResponseStream {
 public:
  SessionStream(std::shared_ptr<HttpServer::Impl> server, std::shared_ptr<Session> session)
      : server_(std::move(server)), session_(std::move(session)), closed_(session_->stream_closed()) {}

  void write(std::string chunk, std::function<void(bool)> sent) override {
    net::post(session_->executor(),
              [s = session_, chunk = std::move(chunk), sent = std::move(sent)]() mutable {
                s->stream_write(std::move(chunk), std::move(sent));
              });
  }
  void close() override {
    closed_->store(true);
    net::post(session_->executor(), [s = session_] { s->stream_close(); });
  }
  bool closed() const override { return closed_->load(); }
  void on_end(std::function<void()> callback) override {
    net::post(session_->executor(), [s = session_, callback = std::move(callback)]() mutable {
      s->stream_on_end(std::move(callback));
    });
  }

 private:
  // Declared first, so it goes last: the session's end still finds its server.
  std::shared_ptr<HttpServer::Impl> server_;
  std::shared_ptr<Session> session_;
  std::shared_ptr<std::atomic<bool>> closed_;
};

// The one answer of a deferred call; see DeferredReply.
class PendingReply {
 public:
  PendingReply(std::shared_ptr<HttpServer::Impl> server, std::shared_ptr<Session> session)
      : server_(std::move(server)), session_(std::move(session)) {}
  ~PendingReply() {
    if (!sent_.exchange(true)) deliver(text_answer(503, "Service unavailable"));
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void send(HttpResponse answer) {
    if (!sent_.exchange(true)) deliver(std::move(answer));
  }

 private:
  void deliver(HttpResponse answer) {
    net::post(session_->executor(), [s = session_, answer = std::move(answer)]() mutable {
      s->finish_deferred(std::move(answer));
    });
  }

  std::shared_ptr<HttpServer::Impl> server_;
  std::shared_ptr<Session> session_;
  std::atomic<bool> sent_{false};
};

DeferredReply Session::deferred_reply() {
  auto pending = std::make_shared<PendingReply>(server_->shared_from_this(), shared_from_this());
  return [pending](HttpResponse answer) { pending->send(std::move(answer)); };
}

void Session::start_stream(HttpResponse answer) {
  streamed_ = std::move(*answer.stream);
  auto head = std::make_shared<http::response<http::empty_body>>();
  head->result(static_cast<unsigned>(answer.status));
  head->version(11);
  for (auto& [name, value] : answer.headers) head->insert(name, value);
  head->chunked(true);
  head->keep_alive(false);
  auto serializer = std::make_shared<http::response_serializer<http::empty_body>>(*head);
  {
    std::lock_guard lock(server_->streams_mutex);
    server_->streams.push_back(weak_from_this());
  }
  if (streamed_.open) {
    try {
      streamed_.open(std::make_shared<SessionStream>(server_->shared_from_this(), shared_from_this()));
    } catch (...) {
      return end_stream(false);
    }
  }
  stream_.expires_after(limits().write_deadline);
  http::async_write_header(stream_, *serializer,
                           [self = shared_from_this(), head, serializer](beast::error_code ec, std::size_t) {
                             if (ec) return self->end_stream(false);
                             self->head_sent_ = true;
                             self->stream_.expires_never();
                             self->watch_peer();
                             self->arm_idle();
                             self->pump();
                           });
}

}  // namespace

void HttpServer::Impl::accept() {
  acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || stopped.load()) return;
    if (!ec) {
      if (connections.fetch_add(1) >= limits.max_connections) {
        connections.fetch_sub(1);
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        socket.set_option(tcp::no_delay(true), ec);
        std::make_shared<Session>(std::move(socket), this)->start();
      }
    }
    accept();
  });
}

HttpServer::HttpServer(HttpLimits limits, Screen screen, Handler handler)
    : impl_(std::make_shared<Impl>(limits, std::move(screen), std::move(handler))) {}

HttpServer::~HttpServer() { stop(); }

std::expected<std::uint16_t, std::string> HttpServer::listen(std::string_view address, std::uint16_t port) {
  beast::error_code ec;
  auto ip = net::ip::make_address(std::string(address), ec);
  if (ec) return std::unexpected("not an IP address: " + std::string(address));
  tcp::endpoint endpoint(ip, port);
  auto& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    beast::error_code ignored;
    acceptor.close(ignored);
    return std::unexpected(ec.message());
  }
  impl_->bound_port = acceptor.local_endpoint().port();
  impl_->accept();
  for (std::size_t i = 0; i < std::max<std::size_t>(1, impl_->limits.io_threads); ++i)
    impl_->threads.emplace_back([impl = impl_.get()] { impl->ioc.run(); });
  return impl_->bound_port;
}

void HttpServer::stop() {
  std::lock_guard lock(impl_->stop_mutex);
  if (impl_->stopped.exchange(true)) return;
  net::post(impl_->ioc, [impl = impl_.get()] {
    beast::error_code ignored;
    impl->acceptor.close(ignored);
  });
  // A stream's owner learns of its end before the sessions go away with the threads.
  std::vector<std::weak_ptr<Session>> streams;
  {
    std::lock_guard streams_lock(impl_->streams_mutex);
    streams.swap(impl_->streams);
  }
  std::vector<std::future<void>> ended;
  for (auto& weak : streams) {
    auto session = weak.lock();
    if (!session) continue;
    auto done = std::make_shared<std::promise<void>>();
    ended.push_back(done->get_future());
    net::post(session->executor(), [session, done] {
      session->end_stream(false);
      done->set_value();
    });
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (auto& end : ended) end.wait_until(deadline);
  impl_->handlers.join();
  // The answers of calls taken before the stop still go out, each within the
  // time any answer's write is given: a large one to a reader that lags would
  // be cut if the threads ended after a fixed short while.
  const auto flushed_by = std::chrono::steady_clock::now() + impl_->limits.write_deadline;
  while (impl_->answers_due.load() > 0 && std::chrono::steady_clock::now() < flushed_by)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  impl_->turning.reset();
  impl_->ioc.stop();
  for (auto& thread : impl_->threads) thread.join();
  impl_->threads.clear();
}

std::uint16_t HttpServer::port() const { return impl_->bound_port; }

}  // namespace quillo::server
