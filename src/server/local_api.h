#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"
#include "platform/folders.h"
#include "server/http_server.h"

// The local HTTP API on 127.0.0.1 through which the browser extension reads
// and drives the timer and reports the tickets it sees, and through which the
// browser tab of a sign-in hands its result over.
namespace quillo::server {

inline constexpr std::uint16_t kLocalApiPort = 27420;
// The extension ids allowed when QUILLO_EXTENSION_IDS is not set: the build
// setting of the same name (empty unless a release build names its extension).
inline constexpr std::string_view kDefaultExtensionIds = QUILLO_DEFAULT_EXTENSION_IDS;

struct LocalApiOptions {
  std::uint16_t port = kLocalApiPort;
  // The hosts of the allowed extension origins (chrome-extension://ID,
  // safari-web-extension://ID), compared exactly.
  std::vector<std::string> extension_ids;
  // An empty list then admits every extension origin (development builds only).
  bool any_extension_when_empty = false;
  HttpLimits limits;
  std::size_t max_ticket_fetches = 4;  // background fetches of unknown tickets at a time
};

// The options from the environment: QUILLO_API_PORT (1 to 65535) and
// QUILLO_EXTENSION_IDS (ids separated by commas; set and empty: none, else the
// build's list), to which the ids of the user's file `extension-ids.txt`
// beside the configuration file are added (one id a line, '#' starts a comment).
std::expected<LocalApiOptions, std::string> local_api_options(
    const platform::EnvLookup& env = platform::process_env());

// The file of extension ids a user adds: `extension-ids.txt` in the folder of
// the configuration file (~/.config/hourlens/).
std::filesystem::path extension_ids_file(const platform::EnvLookup& env = platform::process_env());

// The line that says at start which extensions the local API admits.
std::string describe_extension_ids(const LocalApiOptions& options);

// Whether the request's first Origin header is an allowed extension origin.
bool is_extension_origin(const HttpRequest& request, const LocalApiOptions& options);

class LocalApi {
 public:
  // Binds 127.0.0.1 at the port and serves. A taken port answers
  // "failed to bind port N: REASON"; nothing else is affected.
  static std::expected<std::unique_ptr<LocalApi>, std::string> start(const platform::App& app,
                                                                     LocalApiOptions options);
  ~LocalApi();
  LocalApi(const LocalApi&) = delete;
  LocalApi& operator=(const LocalApi&) = delete;

  // A local API that listens nowhere and takes `options.port` as its own:
  // requests are handed to `answer` (tests and fuzzing, without a network).
  static std::unique_ptr<LocalApi> unbound(const platform::App& app, LocalApiOptions options);
  // One request as the server hands it over: screened from its headers, then,
  // when the screen lets it through, answered by its route. `reply` runs once,
  // here or later (a deferred answer, from the runtime).
  void answer(HttpRequest request, const DeferredReply& reply);

  std::uint16_t port() const;
  void stop();

  struct Impl;

 private:
  explicit LocalApi(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace quillo::server
