#pragma once

#include <chrono>
#include <expected>
#include <ostream>
#include <string>

#include "jira/config.h"

namespace quillo::jira {

// A text that must never reach a log line or an error text: it prints as
// "<redacted>" and hands out its value only through reveal().
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string value) : value_(std::move(value)) {}
  const std::string& reveal() const { return value_; }
  bool empty() const { return value_.empty(); }
  bool operator==(const Secret&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Secret&) { return out << "<redacted>"; }

 private:
  std::string value_;
};

std::string to_string(const Secret& secret);  // "<redacted>"

// The client's time-outs. The defaults are the production ones; tests pass short ones.
struct ClientOptions {
  std::chrono::milliseconds connect_timeout{8000};  // one connection: DNS, TCP and TLS
  std::chrono::milliseconds total_timeout{30000};   // a whole request, its answer body included
};

// One operation's connection to a Jira site. Never changed after it is built;
// copies may be used from several threads at once (each request uses its own
// libcurl handle).
struct JiraClient {
  std::string base_url;  // the configured URL with every trailing "/" removed, nothing else changed
  Secret auth_header;    // "Basic " + base64("{email}:{token}")
  ClientOptions options;
};

// Never fails. A base URL that is not https:// (or http:// to a loopback host)
// makes every request fail as a build error before anything is sent.
JiraClient build_jira_client(const JiraConfig& config, ClientOptions options = {});

// load_jira_config then build_jira_client; on failure the display text of the
// Config error ("Config error: ...").
std::expected<JiraClient, std::string> jira_client_from_config(ClientOptions options = {});

// The standard base64 (RFC 4648, with padding).
std::string base64_encode(std::string_view bytes);

}  // namespace quillo::jira
