/*
 * Implements the application handle through which code sends events, runs tasks and reaches the
 * desktop. Copies of App share one Inner, whose parts do the real work, and WeakApp refers to the
 * same state without keeping it alive. Calls are passed on to the backend, the runner or the
 * desktop; the desktop, clock and sleeper may be missing, and each has a defined fallback.
 * Failures of spawned tasks end in report_failure, which uses one process-wide reporter.
 */
#include "platform/app.h"

#include <atomic>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/diagnostics.h"

namespace quillo::platform {

namespace {
// Null until a reporter is set; atomic because tasks may report while another thread replaces it.
std::atomic<FailureReporter> g_failure_reporter{nullptr};
}  // namespace

void set_failure_reporter(FailureReporter reporter) { g_failure_reporter.store(reporter); }

void report_failure(std::string_view where, std::string_view what) noexcept {
  // Loaded once into a local, so the pointer that was tested is the one called even if it is
  // replaced meanwhile.
  if (FailureReporter reporter = g_failure_reporter.load()) {
    try {
      reporter(where, what);
      return;
    } catch (...) {
      // A failing reporter must not take the entry point down; fall back to the plain line.
    }
  }
  diag_line(std::string(where) + " ended with an error: " + std::string(what));
}

// Accepts ASCII letters, digits and - / : _ only, so "sync:done" passes while "sync done",
// "sync.done" and the empty name fail.
bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

App::App(Parts parts) : inner_(std::make_shared<Inner>()) { inner_->parts = std::move(parts); }

std::expected<void, std::string> App::emit(std::string_view event, const OrderedJson& payload) const {
  // Checked before the backend is touched, so a bad name comes back as an error and nothing is
  // sent.
  if (!is_valid_event_name(event)) return std::unexpected("invalid event name: " + std::string(event));
  return inner_->parts.backend->emit(event, payload);
}

std::expected<void, std::string> App::emit_to(std::string_view label, std::string_view event,
                                              const OrderedJson& payload) const {
  if (!is_valid_event_name(event)) return std::unexpected("invalid event name: " + std::string(event));
  return inner_->parts.backend->emit_to(label, event, payload);
}

std::expected<void, std::string> App::post_to_main(std::function<void(App)> task) const {
  // The queued closure owns a copy of the handle, which keeps the shared state alive until the
  // task has run or been dropped.
  App self = *this;
  return inner_->parts.backend->post_to_main([self, task = std::move(task)]() { task(self); });
}

// The closure holds the task but no App, so a task that needs the handle must capture it itself.
void App::spawn(std::function<void()> task) const {
  // A task is an entry point: nothing it throws may escape into the runtime.
  inner_->parts.runner->spawn([task = std::move(task)]() noexcept {
    try {
      task();
    } catch (const std::exception& e) {
      report_failure("task", e.what());
    } catch (...) {
      report_failure("task", "unknown error");
    }
  });
}

std::shared_ptr<Window> App::window(std::string_view label) const {
  // Without a desktop the result is null, so callers must test the pointer before use.
  return inner_->parts.desktop ? inner_->parts.desktop->window(label) : nullptr;
}

std::shared_ptr<TrayIcon> App::tray(std::string_view id) const {
  return inner_->parts.desktop ? inner_->parts.desktop->tray(id) : nullptr;
}

// Here a missing desktop is reported as an error, unlike the lookups above, because the request
// could not be carried out.
OpResult App::exit(int code) const {
  if (!inner_->parts.desktop) return std::unexpected(std::string("no desktop to exit"));
  return inner_->parts.desktop->request_exit(code);
}

OpResult App::restart() const {
  if (!inner_->parts.desktop) return std::unexpected(std::string("no desktop to restart"));
  return inner_->parts.desktop->request_restart();
}

OpResult App::open_url(std::string_view url) const {
  if (!inner_->parts.desktop) return std::unexpected(std::string("no desktop to open a URL"));
  return inner_->parts.desktop->open_url(url);
}

WeakApp App::weak() const {
  WeakApp w;
  w.inner_ = inner_;
  return w;
}

// Gives none once the last App is gone. On success the returned handle owns a share of the state,
// so it stays valid for as long as the caller keeps it.
std::optional<App> WeakApp::lock() const {
  auto inner = inner_.lock();
  if (!inner) return std::nullopt;
  App app(std::move(inner));
  return app;
}

// Wraps an existing Inner instead of making a new one, so a locked handle sees the same parts.
App::App(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}

// A clock given in the parts takes precedence over the system one, which lets the caller control
// time; sleeper follows the same rule.
const Clock& App::clock() const { return inner_->parts.clock ? *inner_->parts.clock : system_clock(); }

Sleeper& App::sleeper() const { return inner_->parts.sleeper ? *inner_->parts.sleeper : system_sleeper(); }

}  // namespace quillo::platform
