/*
 * Serves the window pages, their embedded files, command calls and event streams over HTTP on
 * 127.0.0.1. A request goes through screen() first, which checks Host, Origin and, for calls and
 * streams, the token and the window label; answer() then picks the page, file, call or stream. A
 * page gets the token inside its injected script and presents it again on its calls. call() hands
 * a command to the bridge and holds its thread until the reply, while channel messages travel
 * through the shared hub to the stream that events() opened.
 */
#include "desktop/headless/headless_server.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cctype>
#include <chrono>
#include <future>
#include <stdexcept>

#include "desktop/bridge_shim.h"
#include "platform/json_parse.h"
#include "platform/json_writer.h"
#include "platform/text.h"
#include "platform/thread_name.h"

namespace quillo::desktop::embedded_text {
// A const at namespace scope is local to its file unless declared extern, so this must stay extern
// to link to the text defined elsewhere.
extern const std::string_view headless_transport;
}

namespace quillo::desktop::headless {

// Each byte gives two digits, high half first: 0xa7 becomes "a7", so 16 bytes make 32 digits.
// Throws when the random source fails, so no server is built with a weak token.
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

namespace {}  // namespace

std::string headless_transport(std::string_view label, std::string_view token) {
  // The qualifier is needed: the embedded text has the same name as this function.
  return js_call(embedded_text::headless_transport, {js_string(label), js_string(token)});
}

std::string headless_shim(std::string_view label, std::string_view token) {
  return bridge_shim(label, headless_transport(label, token));
}

std::string inject_script(std::string html, std::string_view script) {
  std::string tag = "<script>" + std::string(script) + "</script>";
  // The tag name may be in any case, so the search runs on a lowered copy; the offsets found there
  // are then used in the original text.
  std::string folded = platform::ascii_lower(html);
  std::size_t at = 0;
  for (std::size_t pos = folded.find("<head"); pos != std::string::npos;
       pos = folded.find("<head", pos + 1)) {
    // "<head" also begins "<header", so the next character must be '>' or white space. In
    // "<header><head lang=x>" the first hit is passed over and the script goes after the '>' of
    // the second.
    char next = pos + 5 < folded.size() ? folded[pos + 5] : '\0';
    if (next == '>' || std::isspace(static_cast<unsigned char>(next))) {
      auto close = folded.find('>', pos);
      // Without a complete head tag, `at` stays 0 and the script goes before everything else.
      if (close != std::string::npos) at = close + 1;
      break;
    }
  }
  html.insert(at, tag);
  return html;
}

namespace {

constexpr auto kStreamWait = std::chrono::seconds(5);

using server::HttpRequest;
using server::HttpResponse;

// The labels that have a page; nullptr for others. answer() refuses both file names when asked for
// directly, so a page goes out only through page(), with its script.
const char* page_file(std::string_view label) {
  if (label == "main") return "/index.html";
  if (label == "tray-popover") return "/popover.html";
  return nullptr;
}

bool token_equals(std::string_view given, std::string_view expected) {
  // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
  // sides. Its running time does not depend on where the first difference lies.
  return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

HttpResponse send_json(int status, const OrderedJson& body) {
  HttpResponse res;
  res.status = status;
  res.headers.emplace_back("Content-Type", "application/json");
  res.body = platform::json_text(body);
  return res;
}

// The reason travels under `err`, the same word call() uses for a command that failed.
HttpResponse refuse(int status, std::string_view why) { return send_json(status, OrderedJson{{"err", why}}); }

HttpResponse send_bytes(std::string bytes, std::string_view mime) {
  HttpResponse res;
  res.headers.emplace_back("Content-Type", std::string(mime));
  res.body = std::move(bytes);
  return res;
}

// The view points into the request and must not outlive it. A missing header and an empty one look
// the same here, so callers that must tell them apart, as for Origin, use req.header() directly.
std::string_view header_or_empty(const HttpRequest& req, std::string_view name) {
  const std::string* value = req.header(name);
  return value ? std::string_view(*value) : std::string_view();
}

// The value of `name` in a query string, as sent ("" when absent).
std::string_view query_value(std::string_view query, std::string_view name) {
  // The first match wins and nothing is percent-decoded. In "a=1&token=ab" the item "a=1" is
  // skipped and "ab" is returned; a bare "token" without '=' matches with an empty value.
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view item = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    auto eq = item.find('=');
    if (item.substr(0, eq) == name)
      return eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
  }
  return {};
}

// The window label after `prefix` when the path is `prefix` and one segment.
std::optional<std::string> label_after(std::string_view path, std::string_view prefix) {
  // "/ipc/main" with the prefix "/ipc/" gives "main"; "/ipc/" and "/ipc/a/b" give nothing.
  if (!path.starts_with(prefix)) return std::nullopt;
  std::string_view rest = path.substr(prefix.size());
  if (rest.empty() || rest.find('/') != std::string_view::npos) return std::nullopt;
  return std::string(rest);
}

// Whether an Accept-Encoding header takes `coding` (a listed coding, or "*", without q=0).
bool accepts_coding(std::string_view header, std::string_view coding) {
  // Remembers what "*" said until the end, because an entry naming the coding itself overrules it
  // wherever it stands: "*, br;q=0" refuses br.
  bool star = false;
  while (!header.empty()) {
    auto comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    auto semicolon = item.find(';');
    std::string_view name = platform::trim_ascii_space(item.substr(0, semicolon));
    bool refused = false;
    if (semicolon != std::string_view::npos) {
      std::string params = platform::ascii_lower(item.substr(semicolon + 1));
      auto q = params.find("q=");
      if (q != std::string::npos) {
        std::string_view value = platform::trim_ascii_space(std::string_view(params).substr(q + 2));
        // Zero in any spelling refuses: "0", "0." and "0.000" hold nothing but zeros and dots,
        // while "0.5" has a 5 and is accepted.
        refused =
            !value.empty() && value[0] == '0' && value.find_first_not_of("0.") == std::string_view::npos;
      }
    }
    // `name` is lowered but `coding` is compared as given, so callers must pass it in lower case.
    if (platform::ascii_lower(name) == coding) return !refused;
    if (name == "*") star = !refused;
  }
  return star;
}

// Whether an If-None-Match header names `etag` (weak or strong), or is "*".
bool etag_matches(std::string_view header, std::string_view etag) {
  while (!header.empty()) {
    auto comma = header.find(',');
    std::string_view item = platform::trim_ascii_space(header.substr(0, comma));
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    // The weak mark is dropped before comparing, so W/"x" matches "x". The quotes belong to the
    // tag and must be present in `etag` too.
    if (item.starts_with("W/")) item.remove_prefix(2);
    if (item == "*" || item == etag) return true;
  }
  return false;
}

// An embedded file other than a page: the stored Brotli bytes to a client that
// takes them, else decompressed. Hashed /assets/ files never change under their
// name; the others are checked again at each use.
HttpResponse send_file(const HttpRequest& req, const EmbeddedFile& file) {
  std::string etag = "\"" + std::string(file.sha256) + "\"";
  HttpResponse res;
  // Tested first, so a client that already has the file costs neither a copy nor a decompression.
  if (etag_matches(header_or_empty(req, "If-None-Match"), etag)) {
    res.status = 304;
  } else if (accepts_coding(header_or_empty(req, "Accept-Encoding"), kStoredEncoding)) {
    res = send_bytes(std::string(file.stored()), file.mime);
    res.headers.emplace_back("Content-Encoding", std::string(kStoredEncoding));
  } else {
    auto bytes = decompress(file);
    if (!bytes) return refuse(500, bytes.error());
    res = send_bytes(std::move(*bytes), file.mime);
  }
  // These headers go on the 304 as well as on the full answers. Vary is needed because the same
  // address yields either stored or decompressed bytes, and a cache must not give the stored form
  // to a client that cannot read it.
  res.headers.emplace_back("ETag", etag);
  res.headers.emplace_back("Vary", "Accept-Encoding");
  res.headers.emplace_back("Cache-Control", file.path.starts_with("/assets/")
                                                ? "public, max-age=31536000, immutable"
                                                : "no-cache");
  return res;
}

}  // namespace

// `files` is kept as a reference, so it must outlive the server.
HeadlessServer::HeadlessServer(std::shared_ptr<Bridge> bridge, const EmbeddedFiles& files,
                               std::shared_ptr<EventHub> hub, std::string token)
    : bridge_(std::move(bridge)), files_(files), hub_(std::move(hub)), token_(std::move(token)) {}

// The handlers given to the HTTP server hold `this`, so it has to be stopped before the members go
// away.
HeadlessServer::~HeadlessServer() { stop(); }

std::string HeadlessServer::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

// The server's own port, not port_: the server answers from the moment it
// listens, before start() has stored the port.
bool HeadlessServer::host_allowed(std::string_view host) const {
  // The whole value must match, port included. A missing Host arrives as "" and is refused.
  std::string port = std::to_string(server_->port());
  return host == "127.0.0.1:" + port || host == "localhost:" + port;
}

bool HeadlessServer::origin_allowed(std::string_view origin) const {
  std::string port = std::to_string(server_->port());
  return origin == "http://127.0.0.1:" + port || origin == "http://localhost:" + port;
}

std::expected<std::string, std::string> HeadlessServer::page(std::string_view label) const {
  const char* path = page_file(label);
  // A label needs both a page of its own and a window known to the bridge.
  if (!path || !bridge_->is_known_window(label))
    return std::unexpected("no page for window " + std::string(label));
  const EmbeddedFile* file = files_.find(path);
  if (!file) return std::unexpected("page not embedded: " + std::string(path));
  auto html = decompress(*file);
  if (!html) return std::unexpected(html.error());
  // The script is put in anew at each call, so the embedded page itself holds no token.
  return inject_script(std::move(*html), headless_shim(label, token_));
}

server::HttpLimits HeadlessServer::limits_for_pages() {
  server::HttpLimits limits;
  // 8 << 20 is 8388608 bytes, that is 8 MiB.
  limits.max_body_bytes = std::size_t{8} << 20;
  limits.max_header_bytes = 64 * 1024;
  limits.max_header_count = 100;
  // A command call keeps its thread until the bridge replies, so this also bounds how many calls
  // can wait at once.
  limits.handler_threads = 16;
  return limits;
}

std::expected<void, std::string> HeadlessServer::start(int port, server::HttpLimits limits) {
  if (server_) return std::unexpected(std::string("the bridge runs already"));
  // Checked before the narrowing cast below: 65536 would turn into 0, which means any free port.
  if (port < 0 || port > 65535) return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(port));
  // server_ is set before listening because the handlers ask it for the port as soon as the first
  // request arrives.
  server_ = std::make_unique<server::HttpServer>(
      limits, [this](const HttpRequest& req) { return screen(req); },
      [this](HttpRequest& req) { return answer(req); });
  auto bound = server_->listen("127.0.0.1", static_cast<std::uint16_t>(port));
  if (!bound) {
    // Clearing it lets start() be tried again, for instance with another port.
    server_.reset();
    return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + bound.error());
  }
  // The port really bound, which differs from the argument when that was 0.
  port_ = *bound;
  // Both spellings are registered because the page may be opened under either, and call() passes
  // the browser's Origin on to the bridge.
  bridge_->add_own_origin("http://127.0.0.1:" + std::to_string(port_));
  bridge_->add_own_origin("http://localhost:" + std::to_string(port_));
  return {};
}

void HeadlessServer::stop() {
  // Makes a second call harmless, such as the destructor's after an explicit stop().
  if (!server_) return;
  // The order matters: the flag releases calls waiting in call(), closing the hub ends the event
  // streams, and only then is the server stopped, so that it does not have to wait for either.
  stopping_ = true;
  hub_->close_all();
  server_->stop();
  server_.reset();
}

// Runs before any body is read: a refusal here means a request without the
// token never gets its body into memory.
std::optional<HttpResponse> HeadlessServer::screen(const HttpRequest& req) const {
  if (!host_allowed(header_or_empty(req, "Host"))) return refuse(403, "forbidden host");
  // A missing Origin is let through, since browsers leave it out of many plain GETs; a present one
  // must be our own.
  if (const std::string* origin = req.header("Origin"); origin && !origin_allowed(*origin))
    return refuse(403, "forbidden origin");
  if (req.method == "POST") {
    auto label = label_after(req.path, "/ipc/");
    if (!label) return refuse(404, "not found");
    std::string_view auth = header_or_empty(req, "Authorization");
    constexpr std::string_view bearer = "Bearer ";
    // The token is checked before the label, so a caller without it cannot learn which windows
    // exist.
    if (!auth.starts_with(bearer) || !token_equals(auth.substr(bearer.size()), token_))
      return refuse(401, "unauthorized");
    if (!bridge_->is_known_window(*label)) return refuse(404, "unknown window");
    return std::nullopt;
  }
  if (req.method != "GET") return refuse(404, "not found");
  if (auto label = label_after(req.path, "/events/")) {
    // A browser's EventSource cannot set an Authorization header, so here the token comes in the
    // query.
    if (!token_equals(query_value(req.query, "token"), token_)) return refuse(401, "unauthorized");
    if (!bridge_->is_known_window(*label)) return refuse(404, "unknown window");
  }
  return std::nullopt;
}

HttpResponse HeadlessServer::answer(HttpRequest& req) {
  // Synchronous commands run on these threads: they carry the bridge's name.
  thread_local bool named = false;
  if (!named) {
    platform::set_current_thread_name("bridge-http");
    named = true;
  }
  // All answers are built inside this lambda so that the two headers after it are added to each of
  // them, errors included.
  HttpResponse res = [&] {
    // The dereference relies on screen(), which has already refused a POST without a label.
    if (req.method == "POST") return call(req, *label_after(req.path, "/ipc/"));
    if (auto label = label_after(req.path, "/events/")) return events(*label);
    for (std::string label : {"main", "tray-popover"}) {
      if (req.path == "/" + label) {
        HttpResponse redirect;
        redirect.status = 302;
        // The closing slash makes relative names resolve below the label: "x.js" becomes
        // "/main/x.js", which the prefix step further down maps to "/x.js".
        redirect.headers.emplace_back("Location", "/" + label + "/");
        return redirect;
      }
      if (req.path == "/" + label + "/") {
        auto html = page(label);
        if (!html) return refuse(404, html.error());
        // The page carries the token: never cached, never framed by another site.
        HttpResponse page_res = send_bytes(std::move(*html), "text/html; charset=utf-8");
        page_res.headers.emplace_back("Cache-Control", "no-store");
        page_res.headers.emplace_back("X-Frame-Options", "DENY");
        return page_res;
      }
    }
    std::string path = req.path;
    // Pages loaded under /{label}/ may name their files relative to it.
    for (std::string_view prefix : {"/main/", "/tray-popover/"}) {
      // Keeps the prefix's last slash: "/main/" has 6 characters, so "/main/assets/a.js" is cut at
      // 5 and becomes "/assets/a.js".
      if (path.starts_with(prefix)) path = path.substr(prefix.size() - 1);
    }
    // The size test catches "" and "/". The raw page files are refused because they lack the
    // injected script.
    if (path.size() < 2 || path == "/index.html" || path == "/popover.html") return refuse(404, "not found");
    const EmbeddedFile* file = files_.find(path);
    if (!file) return refuse(404, "not found");
    return send_file(req, *file);
  }();
  res.headers.emplace_back("X-Content-Type-Options", "nosniff");
  res.headers.emplace_back("Referrer-Policy", "no-referrer");
  return res;
}

HttpResponse HeadlessServer::call(const HttpRequest& req, const std::string& label) {
  // The parse counts the body's own `cmd` keys: the value keeps only the last
  // one, and a body naming two commands must not run either.
  int commands_named = 0;
  auto count_cmd = [&commands_named](int depth, Json::parse_event_t event, Json& parsed) {
    // Depth 1 means keys of the outermost object. {"cmd":"a","args":{"cmd":"b"}} counts one,
    // {"cmd":"a","cmd":"b"} counts two.
    if (event == Json::parse_event_t::key && depth == 1 && parsed == "cmd") ++commands_named;
    return true;
  };
  // The nesting is checked before the parser runs. The final `false` turns off exceptions, so bad
  // JSON comes back as a discarded value, the same as a body nested too deeply.
  Json body = platform::json_depth_within(req.body)
                  ? Json::parse(req.body.begin(), req.body.end(), count_cmd, false)
                  : Json(Json::value_t::discarded);
  if (body.is_discarded() || !body.is_object() || !body.contains("cmd") || !body["cmd"].is_string())
    return refuse(400, "the body must be a JSON object with a text `cmd`");
  if (commands_named > 1) return refuse(422, "duplicate field `cmd`");
  // Moved, not copied: a large argument is held once, and only while its call runs.
  Json args = body.contains("args") ? std::move(body["args"]) : Json::object();
  // An explicit null is treated like missing arguments, so the command gets an empty object in
  // both cases.
  if (args.is_null()) args = Json::object();

  // Shared with the reply callback, which may still fire after this function has given up with a
  // 503; a promise on the stack would be gone by then.
  auto answer = std::make_shared<std::promise<Answer>>();
  auto future = answer->get_future();
  auto used_channel = std::make_shared<std::atomic<bool>>(false);
  // Captures copies and shared pointers, not `this` or locals by reference, so the sink stays
  // usable after this function returns.
  Channel::Sink sink = [hub = hub_, label, used_channel](
                           std::uint64_t id, const OrderedJson& message) -> std::expected<void, std::string> {
    used_channel->store(true);
    hub->publish_channel(label, id, message);
    return {};
  };
  const std::string* given_origin = req.header("Origin");
  // Without an Origin header the call counts as coming from this server's own address.
  std::string origin = given_origin ? *given_origin : "http://127.0.0.1:" + std::to_string(server_->port());
  std::string command = body["cmd"].get<std::string>();
  // Frees what is left of the parsed body before the command runs; the command name and arguments
  // have already been taken out.
  body = Json();
  bridge_->invoke(label, origin, std::move(command), std::move(args), std::move(sink),
                  Reply([answer](Answer a) { answer->set_value(std::move(a)); }));
  // Waits in slices of 200 ms rather than without end, so that stop() is noticed while a command
  // is still running.
  while (future.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
    if (stopping_) return refuse(503, "the application is shutting down");
  }
  Answer result = future.get();
  // A channel's messages reach the page before the call's own answer.
  if (used_channel->load()) hub_->flush(label, std::chrono::seconds(2));
  HttpResponse res;
  // A command that fails still answers 200; `ok` or `err` in the body tells the outcome. Other
  // statuses mean the call was refused or cut short by the shutdown.
  res.status = 200;
  res.headers.emplace_back("Content-Type", "application/json");
  res.body = result ? platform::answer_text("ok", std::move(*result))
                    : platform::answer_text("err", std::move(result.error()));
  return res;
}

// The window's event stream: written by the hub, never holding a thread while
// it waits; a comment frame keeps it alive when nothing else goes out.
HttpResponse HeadlessServer::events(const std::string& label) {
  HttpResponse res;
  res.headers.emplace_back("Content-Type", "text/event-stream");
  res.headers.emplace_back("Cache-Control", "no-store");
  server::StreamedBody stream;
  // Holds its own reference to the hub and a copy of the label, because it is run by the server
  // and not here.
  stream.open = [hub = hub_, label](std::shared_ptr<server::ResponseStream> s) {
    // Opens the stream at once so that the page's onopen fires.
    s->write(": connected\n\n");
    // Added only after the greeting is written, so no event can go out ahead of it.
    hub->add(label, std::move(s));
  };
  // A line starting with ':' is a comment in the event-stream format, which the browser ignores.
  stream.idle_chunk = ": keep-alive\n\n";
  stream.idle_interval = kStreamWait;
  res.stream = std::move(stream);
  return res;
}

void print_bridge_line(std::FILE* out, const HeadlessServer& server) {
  std::fprintf(out, "bridge: %s token=%s\n", server.url().c_str(), server.token().c_str());
  // Output to a pipe is normally buffered in blocks, so a tool waiting for this line would not see
  // it without the flush.
  std::fflush(out);
}

}  // namespace quillo::desktop::headless
