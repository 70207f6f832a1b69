// The program's managed states, its setup step once the event loop is ready, and what the
// windows, the application menu and the exit do while it runs.
#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <optional>

#include "cache/database.h"
#include "cache/startup.h"
#include "commands/kept_drafts.h"
#include "commands/window_commands.h"
#include "jira/config.h"
#include "platform/core_events.h"
#include "platform/runtime.h"
#include "server/sign_in.h"
#include "shell/app_icon.h"
#include "shell/crash_reports.h"
#include "shell/startup.h"
#include "sync/events.h"

namespace quillo::shell {

// Builds the shared states without touching the application, so nothing else can see them until
// register_states hands them over. `db` must not be null: it is moved into the result first and
// dereferenced through it from then on. States with no stored value simply start at their
// defaults.
ManagedStates create_managed_states(std::shared_ptr<cache::Database> db) {
  ManagedStates states;
  states.db = std::move(db);
  states.timer = std::make_shared<timer::TimerState>();
  states.visible = std::make_shared<commands::VisibleTicketList>();
  states.sync_status = std::make_shared<commands::SyncStatus>();
  states.account = std::make_shared<jira::CurrentAccountId>();
  states.widget_format = std::make_shared<commands::WidgetFormat>();
  states.connectivity = std::make_shared<sync::Connectivity>();

  // Each load holds the database lock for its own query only; the states are
  // locked after it was released.
  cache::StartupValues values = cache::load_startup_values(*states.db);
  // With no stored timer `current` keeps its default. Otherwise the original start time is
  // restored, so the time the program was closed counts as running time.
  if (values.timer) {
    std::lock_guard lock(states.timer->mutex);
    states.timer->current = timer::RunningTimer{values.timer->issue_key, values.timer->issue_id,
                                                values.timer->started_at_ms, values.timer->comment};
  }
  {
    std::lock_guard lock(states.sync_status->mutex);
    states.sync_status->cached_count = values.last_cached_count;
    states.sync_status->last_synced_at = values.last_synced_at;
  }
  if (values.account_id) {
    std::lock_guard lock(states.account->mutex);
    states.account->id = values.account_id;
  }
  (void)cache::requeue_in_flight_writes(*states.db);  // a failure leaves them in flight

  states.pending_oauth = std::make_shared<commands::PendingOauth>();
  states.main_minimized = std::make_shared<commands::MainMinimizedFlag>();
  states.sync_pass = std::make_shared<sync::SyncPassFlag>();
  states.range_memo = std::make_shared<commands::RangeMemo>();
  states.tray_menu = std::make_shared<platform::TrayMenuHook>();
  return states;
}

// Hands each state to the application, which keys them by type: try_state<T> later finds them by T
// alone. Two states of the same type could therefore not be told apart. The sign-in arming is made
// on the spot because nothing here fills it beforehand.
void register_states(const platform::App& app, const ManagedStates& states) {
  app.manage(states.timer);
  app.manage(states.visible);
  app.manage(states.db);
  app.manage(states.sync_status);
  app.manage(states.account);
  app.manage(states.widget_format);
  app.manage(states.connectivity);
  app.manage(states.pending_oauth);
  app.manage(std::make_shared<server::SignInArming>());
  app.manage(states.main_minimized);
  app.manage(states.sync_pass);
  app.manage(states.range_memo);
  app.manage(states.tray_menu);
}

// Looks every listed type up again and collects the labels of those not found. The label serves
// only the message; the type argument decides what is checked, so the two must be kept in step by
// hand.
std::vector<std::string> missing_states(const platform::App& app) {
  std::vector<std::string> missing;
  // The type travels as an empty std::type_identity argument because a lambda's template parameter
  // can be deduced from an argument but not written conveniently at the call.
  auto check = [&]<class T>(std::type_identity<T>, std::string_view name) {
    if (app.try_state<T>() == nullptr) missing.emplace_back(name);
  };
  check(std::type_identity<timer::TimerState>{}, "timer");
  check(std::type_identity<commands::VisibleTicketList>{}, "visible tickets");
  check(std::type_identity<cache::Database>{}, "database");
  check(std::type_identity<commands::SyncStatus>{}, "sync status");
  check(std::type_identity<jira::CurrentAccountId>{}, "account id");
  check(std::type_identity<commands::WidgetFormat>{}, "widget format");
  check(std::type_identity<sync::Connectivity>{}, "connectivity");
  check(std::type_identity<commands::PendingOauth>{}, "pending sign-in");
  check(std::type_identity<commands::MainMinimizedFlag>{}, "main minimized flag");
  check(std::type_identity<sync::SyncPassFlag>{}, "sync pass flag");
  check(std::type_identity<commands::RangeMemo>{}, "range memo");
  check(std::type_identity<platform::TrayMenuHook>{}, "tray menu hook");
  return missing;
}

// Stops the start with one message that names all gaps at once: with the timer and the database
// absent it ends in "state not registered: timer, database".
void require_states(const platform::App& app) {
  auto missing = missing_states(app);
  if (missing.empty()) return;
  throw StartupPanic(fmt::format("Failed to setup app: state not registered: {}", fmt::join(missing, ", ")));
}

// Runs `body` on a fresh thread with the given stack size and blocks until it has finished;
// std::thread offers no way to set that size. An error result means the body never ran, while an
// exception thrown by the body comes out of this call on the caller's thread.
std::expected<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes,
                                                          const std::function<void()>& body) {
  // Lives on the caller's stack and is lent to the thread by address, which holds only because the
  // join below comes before this function returns.
  struct Job {
    const std::function<void()>* body;
    std::exception_ptr error;
  } job{&body, nullptr};
  pthread_attr_t attributes;
  // The pthread calls return their error number instead of setting errno, hence strerror(rc).
  if (int rc = pthread_attr_init(&attributes); rc != 0)
    return std::unexpected(std::string(std::strerror(rc)));
  // A size the system refuses, for instance one below its minimum, leaves rc non-zero. Thread
  // creation is then skipped, but the attributes are still destroyed below.
  int rc = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  if (rc == 0) {
    rc = pthread_create(
        &thread, &attributes,
        [](void* raw) -> void* {
          auto* j = static_cast<Job*>(raw);
          // An exception that left a thread's start routine would end the process, so it is parked
          // in the job and rethrown after the join.
          try {
            (*j->body)();
          } catch (...) {
            j->error = std::current_exception();
          }
          return nullptr;
        },
        &job);
  }
  pthread_attr_destroy(&attributes);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  // The join also makes the thread's write to job.error visible here; reading it any earlier would
  // be a data race.
  pthread_join(thread, nullptr);
  if (job.error) std::rethrow_exception(job.error);
  return {};
}

void save_running_timer_on_exit(const platform::App& app) {
  try {
    (void)commands::stop_timer_keeping_draft(app);
  } catch (const std::exception& e) {
    // The exit goes on; the stored timer row brings the timer back next start.
    capture_caught_exception("save_running_timer_on_exit", e.what());
  }
}

// Decides what focus changes and close requests do. A close request is always answered with
// prevent: the window is hidden and kept, so it can be shown again later with its page intact, or
// the whole program exits.
platform::CloseVerdict on_window_event(platform::App app, platform::Window& window,
                                       const platform::WindowEvent& event) {
  if (event.kind == platform::WindowEventKind::unfocused && window.label() == "tray-popover") {
    tray::popover_focus_lost(app);
    return platform::CloseVerdict::allow;
  }
  if (event.kind == platform::WindowEventKind::focused && window.label() == "main") {
    // A focused main window cannot be minimized any more, so the flag is cleared. try_state
    // tolerates the flag not being registered.
    if (auto* flag = app.try_state<commands::MainMinimizedFlag>()) (void)flag->minimized.exchange(false);
    return platform::CloseVerdict::allow;
  }
  if (event.kind != platform::WindowEventKind::close_requested) return platform::CloseVerdict::allow;
  // The tray matters only for the main window; other windows are hidden whether or not an icon is
  // reachable.
  if (window.label() == "main" && !tray::tray_reachable(app)) {
    // Hiding the only window while no tray icon shows would leave no way back:
    // the program ends through its exit path instead (the timer is saved).
    (void)app.exit(0);
    return platform::CloseVerdict::prevent;
  }
  (void)window.hide();
  if (window.label() == "main") (void)window.set_skip_taskbar(true);
  return platform::CloseVerdict::prevent;
}

// Starts the running parts in order. A failing local API is only logged, whereas a failing tray or
// application menu ends the setup with an error, and what `result` holds by then is destroyed with
// it. The states must be registered first, since the icon task fetches the database from the
// application.
std::expected<SetupResult, std::string> setup_app(const platform::App& app) {
  SetupResult result;
  // The main window first: it maps while the rest is set up and its page loads.
  // The desktop centres the shown window again once its window manager has placed it, on its
  // own event loop: nothing of the start-up outlives a quit.
  if (auto main = app.window("main")) {
    (void)main->show();
    (void)main->set_focus();
    (void)main->center();
  }
  // The local HTTP API; a port it cannot use stops only the API.
  if (auto options = server::local_api_options(); !options) {
    diag_line(fmt::format("local API not started: {}", options.error()));
  } else {
    // Must come before the start call, which moves the options away.
    diag_line(server::describe_extension_ids(*options));
    if (auto api = server::LocalApi::start(app, std::move(*options)); !api) {
      diag_line(api.error());
    } else {
      result.local_api = std::move(*api);
    }
  }
  // Done before the ticker, the icon task and the sync loop, so a tray failure returns with none
  // of them started.
  if (auto tray = tray::setup_tray(app); !tray) return std::unexpected(tray.error());
  result.ticker = tray::spawn_tray_title_ticker(app);
  // Decoding and scaling the icon is the dearest step here: a task of the runtime does it.
  app.spawn([app] { apply_stored_app_icon(app, app.state<cache::Database>()); });
  result.sync_loop = sync::start_sync_loop(app);
  sync::spawn_sync_pass(app);  // the one immediate pass; passes never overlap
  // The tray's availability follows whether a Jira configuration exists at this moment.
  commands::set_tray_available(app, jira::has_config());
  // Without a desktop there is no menu to set, and the setup still succeeds.
  if (auto* desktop = app.desktop()) {
    if (auto menu = desktop->set_app_menu(build_app_menu(), on_app_menu_event); !menu)
      return std::unexpected(menu.error());
  }
  return result;
}

// The ids given to `item` are matched as text in on_app_menu_event, so renaming one here without
// the other leaves its entry without effect. Predefined items have no branch there.
platform::Menu build_app_menu() {
  using platform::MenuEntry;
  platform::Menu menu;
  menu.entries = {
      MenuEntry::submenu(
          "Quillo",
          {MenuEntry::item("about-menu", "About Quillo"), MenuEntry::predefined_item("separator"),
           MenuEntry::item("settings-menu", "Settings...", "CmdOrCtrl+,"),
           MenuEntry::item("check-for-updates", "Check for Updates..."),
           MenuEntry::predefined_item("separator"), MenuEntry::predefined_item("quit", "Quit Quillo")}),
      MenuEntry::submenu("Edit", {MenuEntry::predefined_item("undo"), MenuEntry::predefined_item("redo"),
                                  MenuEntry::predefined_item("separator"), MenuEntry::predefined_item("cut"),
                                  MenuEntry::predefined_item("copy"), MenuEntry::predefined_item("paste"),
                                  MenuEntry::predefined_item("select_all")}),
      MenuEntry::submenu("Window", {MenuEntry::item("window-minimize", "Minimize", "CmdOrCtrl+M"),
                                    MenuEntry::item("window-close", "Close Window", "CmdOrCtrl+W")}),
  };
  return menu;
}

// Carries out the application's own menu entries; an id that matches no branch is ignored.
void on_app_menu_event(platform::App app, const std::string& id) {
  // Without a main window this does nothing, yet the callers still emit their event.
  auto bring_up_main = [&] {
    if (auto main = app.window("main")) {
      (void)main->unminimize();
      (void)main->show();
      (void)main->set_focus();
    }
  };
  if (id == "about-menu") {
    bring_up_main();
    (void)app.emit(platform::events::kShowAbout, nullptr);
  } else if (id == "settings-menu") {
    bring_up_main();
    (void)app.emit(platform::events::kMainWindowNavigate, "settings");
  } else if (id == "check-for-updates") {
    bring_up_main();
    (void)app.emit(platform::events::kCheckForUpdates, nullptr);
  } else if (id == "window-minimize" || id == "window-close") {
    std::shared_ptr<platform::Window> focused;
    if (auto* desktop = app.desktop()) {
      for (const auto& w : desktop->windows()) {
        // A focus query that fails counts as not focused, so one failing window does not stop the
        // search.
        if (w->is_focused().value_or(false)) {
          focused = w;
          break;
        }
      }
    }
    // With no focused window there is nothing to act on; the main window is not taken as a
    // substitute.
    if (!focused) return;
    if (id == "window-close") {
      (void)focused->close();
    } else if (focused->label() == "main" && !tray::tray_reachable(app)) {
      // Hiding the only window would leave no way back: the program ends instead.
      (void)app.exit(0);
    } else {
      (void)focused->hide();
      if (focused->label() == "main") (void)focused->set_skip_taskbar(true);
    }
  }
}

}  // namespace quillo::shell
