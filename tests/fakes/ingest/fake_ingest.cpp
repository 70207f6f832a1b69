/*
 * Takes crash-report envelopes over HTTP and keeps them for a test to inspect. The server's side
 * splits a posted body into its parts, appends the result under the mutex and wakes the waiters,
 * while the test waits for a count and then copies the list out.
 */
#include "fake_ingest.h"

#include <httplib.h>

#include <stdexcept>

namespace quillo::testing {

namespace {

ReceivedEnvelope parse(const httplib::Request& request) {
  ReceivedEnvelope envelope;
  envelope.path = request.path;
  envelope.auth = request.get_header_value("X-Sentry-Auth");
  envelope.content_type = request.get_header_value("Content-Type");
  envelope.body = request.body;
  const std::string& body = request.body;
  auto first = body.find('\n');
  if (first == std::string::npos) return envelope;
  auto second = body.find('\n', first + 1);
  if (second == std::string::npos) return envelope;
  // Parsing without exceptions leaves a discarded value for a bad header, so an envelope with a
  // malformed header line can still be recorded.
  envelope.header = nlohmann::json::parse(body.substr(0, first), nullptr, false);
  envelope.item_header = nlohmann::json::parse(body.substr(first + 1, second - first - 1), nullptr, false);
  std::string payload = body.substr(second + 1);
  // The closing newline is not part of the payload: with a stated length of 2, "{}" plus a newline
  // has to count as 2 bytes.
  if (!payload.empty() && payload.back() == '\n') payload.pop_back();
  if (envelope.item_header.is_object() && envelope.item_header.contains("length")) {
    envelope.length_matches = envelope.item_header["length"].get<std::size_t>() == payload.size();
  }
  envelope.event = nlohmann::json::parse(payload, nullptr, false);
  if (envelope.event.is_discarded()) envelope.event = nullptr;
  return envelope;
}

}  // namespace

FakeIngest::FakeIngest() : server_(std::make_unique<httplib::Server>()) {
  server_->Post(R"(/api/(\d+)/envelope/)",
                [this](const httplib::Request& request, httplib::Response& response) {
                  ReceivedEnvelope envelope = parse(request);
                  // The id is read before the envelope is moved into the list.
                  std::string id = envelope.header.is_object() ? envelope.header.value("event_id", "") : "";
                  {
                    std::lock_guard lock(mutex_);
                    envelopes_.push_back(std::move(envelope));
                  }
                  arrived_.notify_all();
                  response.set_content(nlohmann::json{{"id", id}}.dump(), "application/json");
                });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake ingest: cannot bind a port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

FakeIngest::~FakeIngest() {
  // This makes listen_after_bind return on the thread; without it the join would keep waiting.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeIngest::dsn(const std::string& project, const std::string& key) const {
  // The project has to be digits, or the posted path misses the route's \d+ pattern.
  return "http://" + key + "@127.0.0.1:" + std::to_string(port_) + "/" + project;
}

std::vector<ReceivedEnvelope> FakeIngest::envelopes() const {
  std::lock_guard lock(mutex_);
  return envelopes_;
}

bool FakeIngest::wait_for(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, limit, [&] { return envelopes_.size() >= count; });
}

}  // namespace quillo::testing
