#include "desktop/headless/headless_server.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cctype>
#include <chrono>
#include <future>
#include <stdexcept>

#include "platform/json_parse.h"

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

std::string bridge_shim(std::string_view label, std::string_view token) {
  std::string l = Json(label).dump();
  std::string t = Json(token).dump();
  return R"JS((() => {
  const label = )JS" + l + R"JS(;
  const token = )JS" + t + R"JS(;
  const listeners = new Map();
  const channels = new Map();
  let nextChannel = 1;
  let opened;
  const ready = new Promise((resolve) => { opened = resolve; });
  const source = new EventSource("/events/" + encodeURIComponent(label) + "?token=" + token);
  source.onopen = () => opened();
  source.onmessage = (e) => {
    let m;
    try { m = JSON.parse(e.data); } catch { return; }
    if (m && typeof m === "object" && "channel" in m) {
      const onMessage = channels.get(m.channel);
      if (onMessage) onMessage(m.message);
      return;
    }
    const set = m && listeners.get(m.event);
    if (!set) return;
    for (const handler of [...set]) {
      try { handler(m.payload); } catch (err) { console.error(err); }
    }
  };
  const text = (e) => (e && e.message) ? e.message : String(e);
  const bridge = {
    windowLabel: label,
    async invoke(cmd, args) {
      // Events and channel messages of this call travel on the stream: have it open first.
      await Promise.race([ready, new Promise((resolve) => setTimeout(resolve, 3000))]);
      let response;
      try {
        response = await fetch("/ipc/" + encodeURIComponent(label), {
          method: "POST",
          headers: { Authorization: "Bearer " + token, "Content-Type": "application/json" },
          body: JSON.stringify({ cmd, args: args === undefined ? {} : args }),
        });
      } catch (e) { throw text(e); }
      let body;
      try { body = await response.json(); } catch { throw "bridge answered " + response.status; }
      if (body && typeof body === "object" && "ok" in body) return body.ok;
      throw (body && typeof body === "object" && "err" in body) ? body.err : "bridge answered " + response.status;
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) { set = new Set(); listeners.set(event, set); }
      const entry = (payload) => handler(payload);
      set.add(entry);
      return () => { set.delete(entry); };
    },
    createChannel(onMessage) {
      const id = nextChannel++;
      channels.set(id, onMessage);
      return { id, ref: "__CHANNEL__:" + id, close() { channels.delete(id); } };
    },
  };
  Object.defineProperty(window, "__QUILLO_BRIDGE__", { value: Object.freeze(bridge), writable: false, configurable: false });
})();)JS";
}

std::string inject_script(std::string html, std::string_view script) {
  std::string tag = "<script>" + std::string(script) + "</script>";
  std::string lower = html;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t at = 0;
  for (std::size_t pos = lower.find("<head"); pos != std::string::npos; pos = lower.find("<head", pos + 1)) {
    char next = pos + 5 < lower.size() ? lower[pos + 5] : '\0';
    if (next == '>' || std::isspace(static_cast<unsigned char>(next))) {
      auto close = lower.find('>', pos);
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

void send_json(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void refuse(httplib::Response& res, int status, std::string_view why) {
  res.status = status;
  res.set_content(Json{{"err", why}}.dump(), "application/json");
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
  if (!path || !bridge_->is_known_window(label)) return std::unexpected("no page for window " + std::string(label));
  const EmbeddedFile* file = files_.find(path);
  if (!file) return std::unexpected("page not embedded: " + std::string(path));
  auto html = decompress(*file);
  if (!html) return std::unexpected(html.error());
  return inject_script(std::move(*html), bridge_shim(label, token_));
}

std::expected<void, std::string> HeadlessServer::start(int port) {
  if (server_) return std::unexpected(std::string("the bridge runs already"));
  server_ = std::make_unique<httplib::Server>();
  server_->set_payload_max_length(std::size_t{8} << 20);
  // Without it a kept-alive connection waits for delayed ACKs: ~40 ms per bridge call.
  server_->set_tcp_nodelay(true);
  // Every open event stream holds one worker for its lifetime.
  server_->new_task_queue = [] { return new httplib::ThreadPool(24); };
  install_routes();
  int bound = port == 0 ? server_->bind_to_any_port("127.0.0.1") : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    server_.reset();
    return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(port));
  }
  port_ = bound;
  bridge_->add_own_origin("http://127.0.0.1:" + std::to_string(port_));
  bridge_->add_own_origin("http://localhost:" + std::to_string(port_));
  thread_ = std::thread([this] { server_->listen_after_bind(); });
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
      res.set_content(*html, "text/html; charset=utf-8");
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
    Channel::Sink sink = [hub = hub_, label, used_channel](std::uint64_t id, const Json& message)
        -> std::expected<void, std::string> {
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
      send_json(res, 200, Json{{"ok", std::move(*result)}});
    } else {
      send_json(res, 200, Json{{"err", std::move(result.error())}});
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
    auto bytes = decompress(*file);
    if (!bytes) return refuse(res, 500, bytes.error());
    res.set_header("Cache-Control", "no-cache");
    res.set_content(std::move(*bytes), std::string(file->mime));
  });
}

void print_bridge_line(std::FILE* out, const HeadlessServer& server) {
  std::fprintf(out, "bridge: %s token=%s\n", server.url().c_str(), server.token().c_str());
  std::fflush(out);
}

}  // namespace quillo::desktop::headless
