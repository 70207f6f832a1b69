#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace quillo::testing {

// One envelope as the ingest received it.
struct ReceivedEnvelope {
  std::string path;  // "/api/{project}/envelope/"
  std::string auth;  // the X-Sentry-Auth header
  std::string content_type;
  std::string body;       // the raw envelope
  nlohmann::json header;  // first line
  nlohmann::json item_header;
  nlohmann::json event;         // the event payload (null when the body did not parse)
  bool length_matches = false;  // the item header's length equals the payload's size
};

// A crash-report ingest on 127.0.0.1 (any free port) speaking the envelope
// protocol: POST /api/{project}/envelope/ answers 200 {"id": event_id}.
class FakeIngest {
 public:
  FakeIngest();
  ~FakeIngest();
  FakeIngest(const FakeIngest&) = delete;
  FakeIngest& operator=(const FakeIngest&) = delete;

  int port() const { return port_; }
  // A DSN that points here.
  std::string dsn(const std::string& project = "42",
                  const std::string& key = "0123456789abcdef0123456789abcdef") const;
  std::vector<ReceivedEnvelope> envelopes() const;
  // Waits until at least `count` envelopes arrived; false when the time ran out.
  bool wait_for(std::size_t count, std::chrono::milliseconds limit) const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<ReceivedEnvelope> envelopes_;
};

}  // namespace quillo::testing
