#include "platform/app.h"

#include <cstdio>
#include <exception>

namespace quillo::platform {

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

App::App(Parts parts) : inner_(std::make_shared<Inner>()) {
  inner_->parts = std::move(parts);
}

std::expected<void, std::string> App::emit(std::string_view event, const Json& payload) const {
  if (!is_valid_event_name(event)) return std::unexpected("invalid event name: " + std::string(event));
  return inner_->parts.backend->emit(event, payload);
}

std::expected<void, std::string> App::emit_to(std::string_view label, std::string_view event,
                                              const Json& payload) const {
  if (!is_valid_event_name(event)) return std::unexpected("invalid event name: " + std::string(event));
  return inner_->parts.backend->emit_to(label, event, payload);
}

std::expected<void, std::string> App::post_to_main(std::function<void(App)> task) const {
  App self = *this;
  return inner_->parts.backend->post_to_main([self, task = std::move(task)]() { task(self); });
}

void App::spawn(std::function<void()> task) const {
  // A task is an entry point: nothing it throws may escape into the runtime.
  inner_->parts.runner->spawn([task = std::move(task)]() noexcept {
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "task ended with an error: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "task ended with an unknown error\n");
    }
  });
}

const Clock& App::clock() const {
  return inner_->parts.clock ? *inner_->parts.clock : system_clock();
}

Sleeper& App::sleeper() const {
  return inner_->parts.sleeper ? *inner_->parts.sleeper : system_sleeper();
}

}  // namespace quillo::platform
