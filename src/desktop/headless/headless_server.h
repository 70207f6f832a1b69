#pragma once

#include <atomic>
#include <cstdio>
#include <expected>
#include <memory>
#include <string>
#include <thread>

#include "desktop/bridge.h"
#include "desktop/embed/assets.h"
#include "desktop/headless/event_hub.h"

namespace httplib {
class Server;
}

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
// requests whose Origin is present and foreign.
class HeadlessServer {
 public:
  HeadlessServer(std::shared_ptr<Bridge> bridge, const EmbeddedFiles& files, std::shared_ptr<EventHub> hub,
                 std::string token = random_token());
  ~HeadlessServer();
  HeadlessServer(const HeadlessServer&) = delete;
  HeadlessServer& operator=(const HeadlessServer&) = delete;

  // Binds 127.0.0.1 at `port` (0: any free port) and serves on a thread of its
  // own; returns once requests are accepted.
  std::expected<void, std::string> start(int port);
  void stop();

  int port() const { return port_; }
  const std::string& token() const { return token_; }
  std::string url() const;  // "http://127.0.0.1:PORT/"
  // The page of a window with the shim injected (what GET /{label}/ serves).
  std::expected<std::string, std::string> page(std::string_view label) const;

 private:
  void install_routes();
  bool host_allowed(std::string_view host) const;
  bool origin_allowed(std::string_view origin) const;

  std::shared_ptr<Bridge> bridge_;
  const EmbeddedFiles& files_;
  std::shared_ptr<EventHub> hub_;
  std::string token_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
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
