#pragma once

#include <atomic>
#include <cstdio>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "desktop/bridge.h"
#include "desktop/embed/assets.h"
#include "desktop/headless/event_hub.h"
#include "server/http_server.h"

namespace quillo::desktop::headless {

// 32 random hex digits from the system's random source.
std::string random_token();

// The pages and the bridge on loopback, for a browser without the desktop:
//   GET  /main/, /tray-popover/       the window's page with the bridge shim
//   GET  /assets/...                  the other embedded files, Brotli as stored where
//                                     the client takes it, hashed ones cached as immutable
//   POST /ipc/{label}                 a command call (Bearer token)
//   GET  /events/{label}?token=...    the window's events and channel messages
// Requests whose Host is not this server's own loopback address are refused
// (DNS rebinding would otherwise hand the token to a foreign site), as are
// requests whose Origin is present and foreign. Host, Origin and the token are
// checked before a body is read.
class HeadlessServer {
 public:
  HeadlessServer(std::shared_ptr<Bridge> bridge, const EmbeddedFiles& files, std::shared_ptr<EventHub> hub,
                 std::string token = random_token());
  ~HeadlessServer();
  HeadlessServer(const HeadlessServer&) = delete;
  HeadlessServer& operator=(const HeadlessServer&) = delete;

  // Binds 127.0.0.1 at `port` (0: any free port) and serves on threads of its
  // own; returns once requests are accepted.
  std::expected<void, std::string> start(int port, server::HttpLimits limits = limits_for_pages());
  void stop();

  int port() const { return port_; }
  const std::string& token() const { return token_; }
  std::string url() const;  // "http://127.0.0.1:PORT/"
  // The page of a window with the shim injected (what GET /{label}/ serves).
  std::expected<std::string, std::string> page(std::string_view label) const;

  // What a browser's page may send: bodies up to 8 MiB, the headers of a
  // browser with room for cookies other local sites set, handlers for the
  // calls that wait on Jira while the event streams hold none.
  static server::HttpLimits limits_for_pages();

 private:
  std::optional<server::HttpResponse> screen(const server::HttpRequest& req) const;
  server::HttpResponse answer(server::HttpRequest& req);
  server::HttpResponse call(const server::HttpRequest& req, const std::string& label);
  server::HttpResponse events(const std::string& label);
  bool host_allowed(std::string_view host) const;
  bool origin_allowed(std::string_view origin) const;

  std::shared_ptr<Bridge> bridge_;
  const EmbeddedFiles& files_;
  std::shared_ptr<EventHub> hub_;
  std::string token_;
  std::unique_ptr<server::HttpServer> server_;
  int port_ = 0;
  std::atomic<bool> stopping_ = false;
};

// The line tools read: "bridge: http://127.0.0.1:PORT/ token=TOKEN", flushed at once.
void print_bridge_line(std::FILE* out, const HeadlessServer& server);

// The headless transport of the bridge shim (headless_transport.js): calls are
// POST /ipc/{label} with the token, messages come on GET /events/{label}.
std::string headless_transport(std::string_view label, std::string_view token);

// The script injected into each page: the bridge shim on the headless transport.
std::string headless_shim(std::string_view label, std::string_view token);

// Inserts a script element right after <head ...> (or at the start).
std::string inject_script(std::string html, std::string_view script);

}  // namespace quillo::desktop::headless
