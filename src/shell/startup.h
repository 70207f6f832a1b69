#pragma once

#include <atomic>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/updater.h"
#include "platform/app.h"
#include "platform/folders.h"
#include "server/local_api.h"
#include "shell/states.h"
#include "sync/sync_loop.h"
#include "tray/tray_setup.h"

namespace quillo::desktop::gtk {
class GtkDesktop;
}

namespace quillo::shell {

// A start-up failure that ends the program with its message (exit code 101).
class StartupPanic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The command line: `quillo [--headless] [--bridge-port N] [quillo://LINK]`.
struct CommandLine {
  bool headless = false;
  int bridge_port = 0;                   // 0: any free port
  std::optional<std::string> deep_link;  // a link of the application's scheme
};
std::expected<CommandLine, std::string> parse_command_line(const std::vector<std::string>& args);

// com.hourlens.app in the roaming application data folder, else in the working directory.
std::filesystem::path data_folder(const platform::EnvLookup& env = platform::process_env());
// hourlens.db in the data folder.
std::filesystem::path database_path(const platform::EnvLookup& env = platform::process_env());

// Creates the managed states around the opened database and loads their
// start-up values: the stored running timer, the refresh status, the account
// id; writes left in flight by an earlier run are queued again with one more
// attempt. Read failures leave initial values.
ManagedStates create_managed_states(std::shared_ptr<cache::Database> db);

// Registers the states with the application, in their fixed order.
void register_states(const platform::App& app, const ManagedStates& states);

// The names of the states the program needs that are not registered, in
// registration order; empty when every one is there.
std::vector<std::string> missing_states(const platform::App& app);
// Ends start-up (StartupPanic "Failed to setup app: ...") when a state is missing.
void require_states(const platform::App& app);

// Runs `body` to completion on a new thread with a stack of `stack_bytes`.
// An error when the thread cannot be created; an exception of `body` is
// passed on to the caller.
std::expected<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes,
                                                          const std::function<void()>& body);
inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// The exit step: stops a running timer with save; its answer, error included,
// is dropped (a timer that could not be stored stays for the next start).
void save_running_timer_on_exit(const platform::App& app);

// What the setup step started; kept until shutdown.
struct SetupResult {
  std::shared_ptr<sync::SyncLoopHandle> sync_loop;
  std::shared_ptr<server::LocalApi> local_api;  // null when its port could not be bound
  std::shared_ptr<tray::TitleTicker> ticker;
};

// The one-time wiring when the event loop is ready: starts the sync loop and
// one immediate sync pass, then shows, focuses and centres the main window
// (again 50 ms later from a short-lived thread). The local HTTP API, the
// stored app icon, the tray and the application menu join here as they land.
std::expected<SetupResult, std::string> setup_app(const platform::App& app);

// The window-event handler: a close request hides the window (the main window
// also leaves the taskbar); while no tray icon shows, closing the main window
// ends the program through the exit path instead. The popover hides when it
// loses the focus; the main window gaining it clears the minimised flag.
platform::CloseVerdict on_window_event(platform::App app, platform::Window& window,
                                       const platform::WindowEvent& event);

// The application menu (Quillo, Edit, Window) and its handler.
platform::Menu build_app_menu();
void on_app_menu_event(platform::App app, const std::string& id);

// Sees the program once its setup step ran, on the event-loop thread: the
// application and the GTK desktop (null when the program runs headless).
using ReadyObserver = std::function<void(platform::App, desktop::gtk::GtkDesktop*)>;

// What a program built on the shipped start-up changes of it (a test program,
// a benchmark probe); the shipped program passes none.
struct RunOptions {
  // In place of the built-in update endpoint and public key.
  std::optional<nlohmann::json> updater_settings;
  std::function<void(desktop::InstallStep)> on_install_step;
  // Told when the program is set up (a program that drives the desktop from inside).
  ReadyObserver on_ready;
  // A script the desktop's pages run at their start (program tests only).
  std::string page_script;
  // Where the pages' web process finds the program's module, in place of the folder beside the
  // program (a program test runs from the test's executable).
  std::optional<std::filesystem::path> web_extension_folder;
};

// The whole program: start-up, the event loop, shutdown. Answers the exit code.
int run(int argc, char** argv, const RunOptions& options = {});

}  // namespace quillo::shell
