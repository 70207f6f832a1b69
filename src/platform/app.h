#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "platform/clock.h"
#include "platform/desktop.h"

namespace quillo::platform {

using Json = nlohmann::json;
// What travels to the pages (answers, event payloads): objects keep the key
// order they were built in, so the bytes follow each record's definition. A
// plain Json converts to it with its keys in sorted order.
using OrderedJson = nlohmann::ordered_json;

// The desktop side of the application: delivery of events to the windows and
// the event-loop thread. One implementation per backend (headless, GTK) and a
// recording one for tests.
class Backend {
 public:
  virtual ~Backend() = default;
  // Delivers an event to every window.
  virtual std::expected<void, std::string> emit(std::string_view event, const OrderedJson& payload) = 0;
  // Delivers an event to the window with this label only.
  virtual std::expected<void, std::string> emit_to(std::string_view label, std::string_view event,
                                                   const OrderedJson& payload) = 0;
  // Queues a task for the event-loop thread; fails once the loop takes no more tasks.
  virtual std::expected<void, std::string> post_to_main(std::function<void()> task) = 0;
};

// The asynchronous runtime: runs each task on a worker thread.
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  virtual void spawn(std::function<void()> task) = 0;
};

// Looking up a state that was never registered is a programming error: start-up
// checks that every state is there, and the entry points (tasks, bridge calls)
// report one that is not as a failure.
class MissingState : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Where failures caught at an entry point (a task, an event-loop task, a bridge
// call) go. Without a reporter they are printed on standard error. The reporter
// must not throw; it runs on the failing thread.
using FailureReporter = void (*)(std::string_view where, std::string_view what);
void set_failure_reporter(FailureReporter reporter);
void report_failure(std::string_view where, std::string_view what) noexcept;

// Whether a text may be used as an event name: letters, digits, '-', '/', ':' and '_'.
bool is_valid_event_name(std::string_view name);

class WeakApp;

// The copyable handle of the running application. Commands and background tasks
// keep a copy to reach the registered states, emit events and post work to the
// event-loop thread. Thread-safe: the state registry has its own lock.
class App {
 public:
  struct Parts {
    std::shared_ptr<Backend> backend;
    std::shared_ptr<TaskRunner> runner;
    std::shared_ptr<const Clock> clock;          // null: the system clock
    std::shared_ptr<Sleeper> sleeper;            // null: the system sleeper
    std::shared_ptr<Desktop> desktop = nullptr;  // null: no windows, no tray, no exit
  };

  explicit App(Parts parts);

  // Registers a state once; a second registration of the same type keeps the first.
  template <class T>
  bool manage(std::shared_ptr<T> state) const {
    std::lock_guard lock(inner_->states_mutex);
    return inner_->states.try_emplace(std::type_index(typeid(T)), std::move(state)).second;
  }

  // The registered state of type T, or null. For start-up's check and the few
  // states that are optional by design; everything else asks state<T>().
  template <class T>
  T* try_state() const {
    std::lock_guard lock(inner_->states_mutex);
    auto it = inner_->states.find(std::type_index(typeid(T)));
    return it == inner_->states.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  // The registered state of type T; throws MissingState when it was never registered.
  template <class T>
  T& state() const {
    if (T* found = try_state<T>()) return *found;
    throw MissingState(std::string("state not registered: ") + typeid(T).name());
  }

  // Emits to every window after checking the event name.
  std::expected<void, std::string> emit(std::string_view event, const OrderedJson& payload) const;
  std::expected<void, std::string> emit_to(std::string_view label, std::string_view event,
                                           const OrderedJson& payload) const;
  // Runs the task later on the event-loop thread with a copy of this handle.
  std::expected<void, std::string> post_to_main(std::function<void(App)> task) const;
  // Runs the task on the asynchronous runtime; it must not throw.
  void spawn(std::function<void()> task) const;

  const Clock& clock() const;
  Sleeper& sleeper() const;
  std::int64_t now_ms() const { return clock().now_ms(); }

  Backend& backend() const { return *inner_->parts.backend; }

  // A reference that does not keep the application alive (for parts the
  // application itself owns, such as the desktop).
  WeakApp weak() const;

  // The desktop side; null when the handle was built without one (tests).
  Desktop* desktop() const { return inner_->parts.desktop.get(); }
  // The window with this label, or null (also without a desktop).
  std::shared_ptr<Window> window(std::string_view label) const;
  // The tray icon with this id, or null.
  std::shared_ptr<TrayIcon> tray(std::string_view id) const;
  // Asks the event loop to end with this code (the run-event callback sees an exit request).
  OpResult exit(int code) const;
  // Ends the event loop as exit(0) does and starts the program again afterwards.
  OpResult restart() const;
  OpResult open_url(std::string_view url) const;

 private:
  friend class WeakApp;
  struct Inner {
    Parts parts;
    std::mutex states_mutex;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states;
  };
  explicit App(std::shared_ptr<Inner> inner);
  std::shared_ptr<Inner> inner_;
};

class WeakApp {
 public:
  WeakApp() = default;
  // The application while it still exists.
  std::optional<App> lock() const;

 private:
  friend class App;
  std::weak_ptr<App::Inner> inner_;
};

}  // namespace quillo::platform
