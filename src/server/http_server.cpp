#include "server/http_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <mutex>
#include <thread>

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

struct HttpServer::Impl {
  HttpLimits limits;
  Screen screen;
  Handler handler;
  std::atomic<std::size_t> connections{0};
  std::atomic<bool> stopped{false};
  std::uint16_t bound_port = 0;
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  net::thread_pool handlers;
  std::vector<std::thread> threads;
  std::mutex stop_mutex;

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
  ~Session() { server_->connections.fetch_sub(1); }

  void start() { read_next(); }

 private:
  const HttpLimits& limits() const { return server_->limits; }

  void read_next() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(limits().max_header_bytes));
    parser_->body_limit(limits().max_body_bytes);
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
    if (auto declared = parser_->content_length(); declared && *declared > limits().max_body_bytes)
      return finish(plain(413, "Payload too large"), false);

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
    request_.body = std::move(parser_->get().body());
    stream_.expires_never();
    net::post(server_->handlers, [self = shared_from_this()] {
      std::optional<HttpResponse> answer;
      try {
        answer = self->server_->handler(self->request_);
      } catch (...) {
        answer.reset();
      }
      net::post(self->stream_.get_executor(), [self, answer = std::move(answer)]() mutable {
        if (!answer) return self->close();
        self->finish(std::move(*answer), self->keep_alive_);
      });
    });
  }

  void finish(HttpResponse answer, bool keep_alive) {
    if (server_->stopped.load()) return close();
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
                        if (ec || self->server_->stopped.load()) return self->close();
                        if (!keep_alive) return self->drain_then_close();
                        self->read_next();
                      });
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
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  HttpServer::Impl* server_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  HttpRequest request_;
  bool keep_alive_ = false;
};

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
  impl_->handlers.join();
  impl_->ioc.stop();
  for (auto& thread : impl_->threads) thread.join();
  impl_->threads.clear();
}

std::uint16_t HttpServer::port() const { return impl_->bound_port; }

std::size_t HttpServer::open_connections() const { return impl_->connections.load(); }

}  // namespace quillo::server
