#include "desktop/headless/headless_server.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cctype>
#include <chrono>
#include <future>
#include <limits>
#include <stdexcept>

#include "desktop/bridge_shim.h"
#include "platform/json_parse.h"
#include "platform/thread_name.h"

namespace quillo::desktop::embedded_text {
extern const std::string_view headless_transport;
}

namespace quillo::desktop::headless {

std::string random_token() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random source for the bridge token");
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 0xf]);
  }
  return out;
}

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string headless_transport(std::string_view label, std::string_view token) {
  return js_call(embedded_text::headless_transport, {js_string(label), js_string(token)});
}

std::string headless_shim(std::string_view label, std::string_view token) {
  return bridge_shim(label, headless_transport(label, token));
}

std::string inject_script(std::string html, std::string_view script) {
  std::string tag = "<script>" + std::string(script) + "</script>";
  std::string folded = lower(html);
  std::size_t at = 0;
  for (std::size_t pos = folded.find("<head"); pos != std::string::npos;
       pos = folded.find("<head", pos + 1)) {
    char next = pos + 5 < folded.size() ? folded[pos + 5] : '\0';
    if (next == '>' || std::isspace(static_cast<unsigned char>(next))) {
      auto close = folded.find('>', pos);
      if (close != std::string::npos) at = close + 1;
      break;
    }
  }
  html.insert(at, tag);
  return html;
}

namespace {

constexpr auto kStreamWait = std::chrono::seconds(5);

const char* page_file(std::string_view label) {
  if (label == "main") return "/index.html";
  if (label == "tray-popover") return "/popover.html";
  return nullptr;
}

bool token_equals(std::string_view given, std::string_view expected) {
  return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

void send_json(httplib::Response& res, int status, const OrderedJson& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void refuse(httplib::Response& res, int status, std::string_view why) {
  res.status = status;
  res.set_content(Json{{"err", why}}.dump(), "application/json");
}

// Whether an Accept-Encoding header takes `coding` (a listed coding, or "*", without q=0).
bool accepts_coding(std::string_view header, std::string_view coding) {
  bool star = false;
  while (!header.empty()) {
    auto comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    auto semicolon = item.find(';');
    std::string_view name = trim(item.substr(0, semicolon));
    bool refused = false;
    if (semicolon != std::string_view::npos) {
      std::string params = lower(item.substr(semicolon + 1));
      auto q = params.find("q=");
      if (q != std::string::npos) {
        std::string_view value = trim(std::string_view(params).substr(q + 2));
        refused =
            !value.empty() && value[0] == '0' && value.find_first_not_of("0.") == std::string_view::npos;
      }
    }
    if (lower(name) == coding) return !refused;
    if (name == "*") star = !refused;
  }
  return star;
}

// Whether an If-None-Match header names `etag` (weak or strong), or is "*".
bool etag_matches(std::string_view header, std::string_view etag) {
  while (!header.empty()) {
    auto comma = header.find(',');
    std::string_view item = trim(header.substr(0, comma));
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    if (item.starts_with("W/")) item.remove_prefix(2);
    if (item == "*" || item == etag) return true;
  }
  return false;
}

// Sends `bytes` as they are: a body of known length goes out unchanged, never
// compressed by the library on the way (its Brotli setup alone costs ~50 ms per
// answer). `owner`, when given, keeps the bytes alive until they are sent.
void send_bytes(httplib::Response& res, std::string_view bytes, std::string_view mime,
                std::shared_ptr<const std::string> owner = nullptr) {
  res.set_content_provider(bytes.size(), std::string(mime),
                           [bytes, owner](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             return sink.write(bytes.data() + offset, length);
                           });
}

// An embedded file other than a page: the stored Brotli bytes to a client that
// takes them, else decompressed. Hashed /assets/ files never change under their
// name; the others are checked again at each use.
void send_file(const httplib::Request& req, httplib::Response& res, const EmbeddedFile& file) {
  std::string etag = "\"" + std::string(file.sha256) + "\"";
  res.set_header("ETag", etag);
  res.set_header("Vary", "Accept-Encoding");
  res.set_header("Cache-Control",
                 file.path.starts_with("/assets/") ? "public, max-age=31536000, immutable" : "no-cache");
  if (etag_matches(req.get_header_value("If-None-Match"), etag)) {
    res.status = 304;
    return;
  }
  if (accepts_coding(req.get_header_value("Accept-Encoding"), kStoredEncoding)) {
    res.set_header("Content-Encoding", std::string(kStoredEncoding));
    return send_bytes(res, file.stored(), file.mime);
  }
  auto bytes = decompress(file);
  if (!bytes) return refuse(res, 500, bytes.error());
  auto owned = std::make_shared<const std::string>(std::move(*bytes));
  send_bytes(res, *owned, file.mime, owned);
}

}  // namespace

HeadlessServer::HeadlessServer(std::shared_ptr<Bridge> bridge, const EmbeddedFiles& files,
                               std::shared_ptr<EventHub> hub, std::string token)
    : bridge_(std::move(bridge)), files_(files), hub_(std::move(hub)), token_(std::move(token)) {}

HeadlessServer::~HeadlessServer() { stop(); }

std::string HeadlessServer::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

bool HeadlessServer::host_allowed(std::string_view host) const {
  std::string port = std::to_string(port_);
  return host == "127.0.0.1:" + port || host == "localhost:" + port;
}

bool HeadlessServer::origin_allowed(std::string_view origin) const {
  std::string port = std::to_string(port_);
  return origin == "http://127.0.0.1:" + port || origin == "http://localhost:" + port;
}

std::expected<std::string, std::string> HeadlessServer::page(std::string_view label) const {
  const char* path = page_file(label);
  if (!path || !bridge_->is_known_window(label))
    return std::unexpected("no page for window " + std::string(label));
  const EmbeddedFile* file = files_.find(path);
  if (!file) return std::unexpected("page not embedded: " + std::string(path));
  auto html = decompress(*file);
  if (!html) return std::unexpected(html.error());
  return inject_script(std::move(*html), headless_shim(label, token_));
}

std::expected<void, std::string> HeadlessServer::start(int port) {
  if (server_) return std::unexpected(std::string("the bridge runs already"));
  server_ = std::make_unique<httplib::Server>();
  server_->set_payload_max_length(std::size_t{8} << 20);
  // Without it a kept-alive connection waits for delayed ACKs: ~40 ms per bridge call.
  server_->set_tcp_nodelay(true);
  // A page's calls share its kept-alive connections; the library would close each after 5 requests.
  server_->set_keep_alive_max_count(std::numeric_limits<std::size_t>::max());
  // Every open event stream holds one worker for its lifetime.
  server_->new_task_queue = [] { return new httplib::ThreadPool(24); };
  install_routes();
  int bound = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                        : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    server_.reset();
    return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(port));
  }
  port_ = bound;
  bridge_->add_own_origin("http://127.0.0.1:" + std::to_string(port_));
  bridge_->add_own_origin("http://localhost:" + std::to_string(port_));
  // The server's workers start on this thread and inherit its name.
  thread_ = std::thread([this] {
    platform::set_current_thread_name("bridge-http");
    server_->listen_after_bind();
  });
  // The socket listens since the bind; wait only until the accept loop runs.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_->is_running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      server_->stop();
      thread_.join();
      server_.reset();
      return std::unexpected(std::string("the bridge did not start serving"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return {};
}

void HeadlessServer::stop() {
  if (!server_) return;
  stopping_ = true;
  hub_->close_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

void HeadlessServer::install_routes() {
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (!host_allowed(req.get_header_value("Host"))) {
      refuse(res, 403, "forbidden host");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_header("Origin") && !origin_allowed(req.get_header_value("Origin"))) {
      refuse(res, 403, "forbidden origin");
      return httplib::Server::HandlerResponse::Handled;
    }
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    return httplib::Server::HandlerResponse::Unhandled;
  });

  for (std::string label : {"main", "tray-popover"}) {
    server_->Get("/" + label, [label](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/" + label + "/");
    });
    server_->Get("/" + label + "/", [this, label](const httplib::Request&, httplib::Response& res) {
      auto html = page(label);
      if (!html) return refuse(res, 404, html.error());
      // The page carries the token: never cached, never framed by another site.
      res.set_header("Cache-Control", "no-store");
      res.set_header("X-Frame-Options", "DENY");
      auto owned = std::make_shared<const std::string>(std::move(*html));
      send_bytes(res, *owned, "text/html; charset=utf-8", owned);
    });
  }

  server_->Post(R"(/ipc/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    std::string auth = req.get_header_value("Authorization");
    constexpr std::string_view bearer = "Bearer ";
    if (!auth.starts_with(bearer) || !token_equals(std::string_view(auth).substr(bearer.size()), token_))
      return refuse(res, 401, "unauthorized");
    std::string label = req.matches[1];
    if (!bridge_->is_known_window(label)) return refuse(res, 404, "unknown window");
    Json body = platform::parse_json<Json>(req.body).value_or(Json(Json::value_t::discarded));
    if (body.is_discarded() || !body.is_object() || !body.contains("cmd") || !body["cmd"].is_string())
      return refuse(res, 400, "the body must be a JSON object with a text `cmd`");
    Json args = body.contains("args") ? body["args"] : Json::object();
    if (args.is_null()) args = Json::object();

    auto answer = std::make_shared<std::promise<Answer>>();
    auto future = answer->get_future();
    auto used_channel = std::make_shared<std::atomic<bool>>(false);
    Channel::Sink sink = [hub = hub_, label, used_channel](
                             std::uint64_t id,
                             const OrderedJson& message) -> std::expected<void, std::string> {
      used_channel->store(true);
      hub->publish_channel(label, id, message);
      return {};
    };
    std::string origin = req.has_header("Origin") ? req.get_header_value("Origin")
                                                  : "http://127.0.0.1:" + std::to_string(port_);
    bridge_->invoke(label, origin, body["cmd"].get<std::string>(), std::move(args), std::move(sink),
                    Reply([answer](Answer a) { answer->set_value(std::move(a)); }));
    while (future.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
      if (stopping_) return refuse(res, 503, "the application is shutting down");
    }
    Answer result = future.get();
    // A channel's messages reach the page before the call's own answer.
    if (used_channel->load()) hub_->flush(label, std::chrono::seconds(2));
    if (result) {
      send_json(res, 200, OrderedJson{{"ok", std::move(*result)}});
    } else {
      send_json(res, 200, OrderedJson{{"err", std::move(result.error())}});
    }
  });

  server_->Get(R"(/events/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    if (!token_equals(req.get_param_value("token"), token_)) return refuse(res, 401, "unauthorized");
    std::string label = req.matches[1];
    if (!bridge_->is_known_window(label)) return refuse(res, 404, "unknown window");
    auto stream = hub_->open(label);
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream, first = true](std::size_t, httplib::DataSink& sink) mutable {
          if (first) {
            // Opens the stream at once so that the page's onopen fires.
            first = false;
            std::string hello = ": connected\n\n";
            return sink.write(hello.data(), hello.size());
          }
          if (stopping_ || stream->closed() || !sink.is_writable()) return false;
          auto data = stream->next(std::chrono::duration_cast<std::chrono::milliseconds>(kStreamWait));
          std::string frame = data ? "data: " + *data + "\n\n" : std::string(": keep-alive\n\n");
          if (!data && (stopping_ || stream->closed())) return false;
          bool ok = sink.write(frame.data(), frame.size());
          if (ok && data) stream->written();
          return ok;
        },
        [hub = hub_, stream](bool) { hub->close(stream); });
  });

  server_->Get(R"(/.+)", [this](const httplib::Request& req, httplib::Response& res) {
    std::string path = req.path;
    // Pages loaded under /{label}/ may name their files relative to it.
    for (std::string_view prefix : {"/main/", "/tray-popover/"}) {
      if (path.starts_with(prefix)) path = path.substr(prefix.size() - 1);
    }
    if (path == "/index.html" || path == "/popover.html") return refuse(res, 404, "not found");
    const EmbeddedFile* file = files_.find(path);
    if (!file) return refuse(res, 404, "not found");
    send_file(req, res, *file);
  });
}

void print_bridge_line(std::FILE* out, const HeadlessServer& server) {
  std::fprintf(out, "bridge: %s token=%s\n", server.url().c_str(), server.token().c_str());
  std::fflush(out);
}

}  // namespace quillo::desktop::headless
