#include "shell/startup.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <exception>
#include <optional>
#include <thread>

#include "cache/database.h"
#include "cache/startup.h"
#include "commands/window_commands.h"
#include "desktop/app_context.h"
#include "desktop/app_version.h"
#include "desktop/bridge.h"
#include "desktop/deep_link.h"
#include "desktop/gtk/gtk_desktop.h"
#include "desktop/headless/event_hub.h"
#include "desktop/headless/headless_desktop.h"
#include "desktop/headless/headless_server.h"
#include "desktop/icon_folder.h"
#include "desktop/main_loop.h"
#include "desktop/store_plugin.h"
#include "platform/folders.h"
#include "platform/memory.h"
#include "platform/parent_exit.h"
#include "platform/runtime.h"
#include "platform/thread_name.h"
#include "shell/app_icon.h"
#include "shell/crash_reports.h"
#include "shell/dispatcher.h"
#include "shell/exit_signals.h"
#include "shell/single_instance.h"
#include "sync/events.h"

#ifndef QUILLO_CRASH_DSN
#define QUILLO_CRASH_DSN ""
#endif

namespace quillo::shell {

namespace {
constexpr int kPanicExitCode = 101;
// How long quitting waits for the tasks that run (a request to a slow Jira).
constexpr auto kExitTaskWait = std::chrono::seconds(3);
}  // namespace

std::expected<CommandLine, std::string> parse_command_line(const std::vector<std::string>& args) {
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::optional<std::string> port_text;
    if (arg == "--headless") {
      line.headless = true;
    } else if (arg == "--bridge-port") {
      if (i + 1 >= args.size()) return std::unexpected(std::string("--bridge-port needs a port number"));
      port_text = args[++i];
    } else if (arg.starts_with("--bridge-port=")) {
      port_text = arg.substr(std::string_view("--bridge-port=").size());
    } else if (!arg.starts_with("-") && desktop::is_deep_link(arg) && !line.deep_link) {
      line.deep_link = arg;
    } else {
      return std::unexpected(fmt::format(
          "unknown argument `{}` (usage: quillo [--headless] [--bridge-port N] [quillo://LINK])", arg));
    }
    if (port_text) {
      int port = -1;
      auto [end, ec] = std::from_chars(port_text->data(), port_text->data() + port_text->size(), port);
      if (port_text->empty() || ec != std::errc() || end != port_text->data() + port_text->size() ||
          port < 0 || port > 65535) {
        return std::unexpected(
            fmt::format("--bridge-port `{}` is not a port number (0 to 65535)", *port_text));
      }
      line.bridge_port = port;
    }
  }
  return line;
}

std::filesystem::path data_folder(const platform::EnvLookup& env) { return database_path(env).parent_path(); }

std::filesystem::path database_path(const platform::EnvLookup& env) {
  return cache::default_database_path(env);
}

namespace {

// The data folder holds the token-bearing store files and the database: no
// access for group or others whatever the umask, and tightened when an earlier
// run left it looser; bits the user took away stay away. A failure here shows
// up when the folder is used.
void make_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!ec) (void)platform::remove_shared_access(folder);
}

// The tray icon's files go to a folder of this user's own (see make_icon_folder);
// one made fresh for this run is removed with the program's end.
struct TrayIconFolder {
  std::filesystem::path path;
  bool made_fresh = false;
  TrayIconFolder() = default;
  TrayIconFolder(const TrayIconFolder&) = delete;
  TrayIconFolder& operator=(const TrayIconFolder&) = delete;
  ~TrayIconFolder() {
    std::error_code ec;
    if (made_fresh) std::filesystem::remove_all(path, ec);
  }
};

// A stored palette the themes do not know is shown as this one, as the pages do.
constexpr std::string_view kUnknownPaletteShownAs = "oru";

desktop::gtk::GtkOptions gtk_options(TrayIconFolder& icons, const desktop::AppContext& context,
                                     cache::Database& db, const RunOptions& run_options,
                                     const std::filesystem::path& started_as) {
  desktop::gtk::GtkOptions options;
  options.page_script = run_options.page_script;
  // The web process's module lies where the installation keeps it: bin/../lib/quillo/web-extensions.
  options.web_extension_folder = run_options.web_extension_folder ? *run_options.web_extension_folder
                                                                  : started_as.parent_path().parent_path() /
                                                                        "lib" / "quillo" / "web-extensions";
  const StoredLook look = stored_look(db);
  std::optional<bool> dark = look.dark;
  if (!dark && !look.follows_system) dark = look.stored_dark;
  options.start_colours =
      desktop::start_colours(context.page_backgrounds, look.palette, kUnknownPaletteShownAs, dark);
  auto env = platform::process_env();
  options.web_data_folder = data_folder(env) / "webview";
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  auto made = desktop::make_icon_folder(env("XDG_RUNTIME_DIR"), temp);
  // A runtime folder's entry that is not ours leaves the tray a fresh folder of its own.
  if (!made) {
    diag_line(fmt::format("quillo: tray icon folder: {}", made.error()));
    made = desktop::make_icon_folder(std::nullopt, temp);
  }
  if (made) {
    icons.path = made->path;
    icons.made_fresh = made->made_fresh;
  } else {
    diag_line(fmt::format("quillo: tray icon folder: {}", made.error()));
  }
  options.icon_folder = icons.path;
  return options;
}

[[noreturn]] void end_with_panic(std::string_view message) {
  capture_startup_panic(message);
  diag_line(fmt::format("quillo: {}", message));
  std::fflush(stdout);
  std::_Exit(kPanicExitCode);
}

// Before any thread exists: how freed memory goes back, which thread takes the exit signals,
// and the parent the program ends with.
void prepare_process() {
  // Before any thread allocates: a large bridge body or command argument gives
  // its memory back when freed, whichever thread held it.
  (void)platform::keep_large_blocks_mapped();
  // A large answer's small blocks go back to a few shared arenas, not to one per thread.
  (void)platform::bound_arenas();
  // Before any thread exists, so that none of them takes SIGTERM or SIGINT.
  ExitSignals::block();
  ExitSignals::ignore_broken_pipes();
  // A script that starts the program beside other servers (scripts/run) names itself here, so
  // that the program ends when the script does, however it ends.
  if (const auto starter = platform::process_env()("QUILLO_END_WITH_PARENT")) {
    const auto parent = platform::parent_to_end_with(*starter);
    if (!parent || !platform::end_with_parent(*parent))
      diag_line("quillo: QUILLO_END_WITH_PARENT is not a running parent's process id; ignored");
  }
}

// Crash reporting and the log filter, before anything else can fail.
void start_crash_reports() {
  auto crash = init_crash_reports(CrashSettings{platform::process_env(), QUILLO_CRASH_DSN});
  if (!crash) throw StartupPanic(crash.error());
  // Failures that the runtime's entry points catch are scrubbed and reported too.
  platform::set_failure_reporter(&report_caught_failure);
}

// The database and the managed states. A store that opens but cannot be written is no reason
// to stop: the problem is kept, to be shown once the program runs.
struct OpenedStore {
  ManagedStates states;
  std::optional<std::string> problem;
};

OpenedStore open_store(const std::filesystem::path& database_file) {
  auto db = cache::open_database(database_file);
  if (!db) throw StartupPanic("failed to open SQLite database: " + cache::to_string(db.error()));
  // A read-only file or folder opens without complaint and then fails every write.
  std::optional<std::string> problem;
  if (auto writable = cache::check_writable(**db); !writable) {
    problem = "the database cannot be written, nothing will be saved: " + cache::to_string(writable.error());
    diag_line("quillo: " + *problem);
  }
  return OpenedStore{create_managed_states(std::move(*db)), std::move(problem)};
}

// The application context, on its own thread with an 8 MiB stack; nothing when its creation
// threw (said on the diagnostic line).
std::optional<desktop::AppContext> build_context() {
  std::optional<desktop::AppContext> context;
  try {
    auto started = run_on_thread_with_stack(kContextStackBytes, [&] {
      platform::set_current_thread_name("app-context");
      context = desktop::build_app_context();
    });
    if (!started) throw StartupPanic("unable to create thread with 8MiB stack: " + started.error());
  } catch (const StartupPanic&) {
    throw;
  } catch (const std::exception& e) {
    diag_line(
        fmt::format("quillo: the generated application context panicked during creation: {}", e.what()));
    return std::nullopt;
  }
  return context;
}

// The desktop that runs the event loop: GTK's where a display exists, else the same core
// headless, its pages and bridge served on loopback.
struct ChosenDesktop {
  std::shared_ptr<desktop::gtk::GtkDesktop> gtk;
  std::shared_ptr<desktop::MainLoop> loop = std::make_shared<desktop::MainLoop>();
  std::shared_ptr<desktop::headless::EventHub> hub = std::make_shared<desktop::headless::EventHub>();
  std::shared_ptr<desktop::headless::HeadlessDesktop> headless;
  std::shared_ptr<platform::Desktop> desktop;
  std::shared_ptr<platform::Backend> backend;
};

ChosenDesktop choose_desktop(bool headless, const desktop::AppContext& context,
                             desktop::gtk::GtkOptions options) {
  ChosenDesktop chosen;
  if (!headless) {
    auto made = desktop::gtk::make_gtk_desktop(context, std::move(options));
    if (made) {
      chosen.gtk = std::move(*made);
    } else {
      diag_line(fmt::format("quillo: {}; running headless (pages and bridge on loopback)", made.error()));
    }
  }
  if (chosen.gtk) {
    chosen.desktop = chosen.gtk;
    chosen.backend = chosen.gtk->backend();
  } else {
    chosen.headless = std::make_shared<desktop::headless::HeadlessDesktop>(context.windows, chosen.loop);
    chosen.desktop = chosen.headless;
    chosen.backend = std::make_shared<desktop::headless::HeadlessBackend>(chosen.loop, chosen.hub);
  }
  return chosen;
}

// The bridge between the pages and the core, with the plugins it serves: the store, the
// updater and the deep links.
struct BridgeParts {
  std::shared_ptr<desktop::Updater> updater;
  std::shared_ptr<desktop::DeepLinks> deep_links;
  std::shared_ptr<desktop::Bridge> bridge;
};

BridgeParts make_bridge(platform::App app, desktop::AppContext& context, const RunOptions& run_options,
                        const std::optional<std::string>& deep_link) {
  desktop::Bridge::Options options;
  options.permissions = context.permissions;
  if (auto store_folder = desktop::default_store_folder())
    options.store = std::make_shared<desktop::StorePlugin>(*store_folder);
  for (const auto& window : context.windows) options.windows.insert(window.label);
  desktop::UpdaterOptions updater_options;
  if (context.plugins.contains("updater")) updater_options.settings = context.plugins["updater"];
  if (run_options.updater_settings) updater_options.settings = *run_options.updater_settings;
  updater_options.current_version = std::string(desktop::app_version());
  updater_options.on_step = run_options.on_install_step;
  BridgeParts parts;
  parts.updater = std::make_shared<desktop::Updater>(std::move(updater_options));
  options.updater = parts.updater;
  parts.deep_links = std::make_shared<desktop::DeepLinks>();
  if (deep_link) parts.deep_links->open(*deep_link);
  options.deep_links = parts.deep_links;
  parts.bridge = std::make_shared<desktop::Bridge>(app, std::move(options));
  parts.bridge->set_invoke_handler(invoke_handler);
  return parts;
}

// GTK shows the pages in its windows; without a display they and the bridge are served on
// loopback, from `server`.
void show_pages(ChosenDesktop& chosen, platform::App app, const std::shared_ptr<desktop::Bridge>& bridge,
                const desktop::AppContext& context, int port,
                std::optional<desktop::headless::HeadlessServer>& server) {
  if (chosen.gtk) {
    if (auto attached = chosen.gtk->attach(app, bridge); !attached)
      throw StartupPanic("failed to build the application: " + attached.error());
    return;
  }
  server.emplace(bridge, *context.assets, chosen.hub);
  if (auto started = server->start(port); !started) {
    throw StartupPanic("failed to build the application: " + started.error());
  }
  std::string own_origin = server->url();
  if (own_origin.ends_with('/')) own_origin.pop_back();
  bridge->add_own_origin(own_origin);
}

// The sources of new work end first (bridge calls, the sync loop); then the runtime drops its
// queued tasks and gives the running ones a moment. What they use (the command table, the
// clocks, the states) outlives them. False when a task still runs.
bool stop_work(const SetupResult& setup, std::optional<desktop::headless::HeadlessServer>& server,
               platform::ThreadPoolRunner& runner) {
  if (setup.local_api) setup.local_api->stop();
  if (server) server->stop();
  if (setup.sync_loop) setup.sync_loop->stop();
  if (setup.ticker) setup.ticker->stop();
  return runner.shutdown(kExitTaskWait);
}

// After an installed update (by this process or another one), the program at the place this
// one was started from; else this image again.
void restart(int argc, char** argv, const desktop::Updater& updater,
             const std::optional<std::filesystem::path>& started_as) {
  std::fflush(stdout);
  ExitSignals::unblock();
  auto installed = updater.installed_program();
  std::string program = "/proc/self/exe";
  if (installed) {
    program = installed->string();
  } else if (started_as && std::filesystem::is_regular_file(*started_as)) {
    program = started_as->string();
  }
  diag_line(desktop::relaunch_self(argc, argv, program));
}

int run_checked(int argc, char** argv, const RunOptions& run_options) {
  prepare_process();
  // Where the program was started from, read now: an update installed by
  // another process moves this image's folder aside, and a restart must start
  // the program installed at that place, not this old image.
  std::error_code exe_error;
  const std::filesystem::path started_as = std::filesystem::read_symlink("/proc/self/exe", exe_error);
  start_crash_reports();

  std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  auto line = parse_command_line(args);
  if (!line) {
    diag_line(fmt::format("quillo: {}", line.error()));
    return 2;
  }

  // One core per data folder: a second start asks the first to show itself.
  const auto database_file = database_path();
  const auto folder = database_file.parent_path();
  make_private_folder(folder);
  auto instance = SingleInstance::acquire(folder, line->deep_link);
  if (!instance) throw StartupPanic("failed to open SQLite database: " + instance.error());
  if (instance->first == SingleInstance::Outcome::handed_over) {
    diag_line("quillo: already running on this data; asked it to show its window");
    return 0;
  }
  std::unique_ptr<SingleInstance> guard = std::move(instance->second);

  OpenedStore opened = open_store(database_file);
  ManagedStates& states = opened.states;
  const std::optional<std::string>& storage_problem = opened.problem;
  std::optional<desktop::AppContext> context = build_context();
  if (!context) return kPanicExitCode;

  // The application: event loop, desktop, runtime, plugins, bridge.
  auto runner =
      std::make_shared<platform::ThreadPoolRunner>(std::max(2U, std::thread::hardware_concurrency()));
  TrayIconFolder tray_icons;
  ChosenDesktop chosen =
      choose_desktop(line->headless, *context,
                     line->headless ? desktop::gtk::GtkOptions{}
                                    : gtk_options(tray_icons, *context, *states.db, run_options, started_as));
  platform::App app(platform::App::Parts{chosen.backend, runner, nullptr, nullptr, chosen.desktop});
  if (chosen.headless) chosen.headless->attach(app);
  register_states(app, states);
  require_states(app);
  BridgeParts parts = make_bridge(app, *context, run_options, line->deep_link);
  chosen.desktop->set_window_event_handler(on_window_event);
  std::optional<desktop::headless::HeadlessServer> server;
  show_pages(chosen, app, parts.bridge, *context, line->bridge_port, server);

  guard->listen(
      [app] {
        (void)app.post_to_main([](platform::App handle) { (void)commands::reveal_main_window(handle); });
      },
      [deep_links = parts.deep_links](const std::string& link) { deep_links->open(link); });

  // A signal asks for the exit like a quit does, through the desktop that runs
  // the event loop (GTK's or the headless one), but the running timer is not
  // stopped: its stored row brings it back at the next start. Only the exit
  // request the signal made skips the save; a quit that the event loop takes
  // first, or one that comes after a signal's request failed, saves the timer.
  std::atomic<int> signal_exit_code{0};
  ExitSignals exit_signals([&signal_exit_code, app](int signal) {
    signal_exit_code.store(128 + signal);
    if (!app.exit(128 + signal)) signal_exit_code.store(0);
  });

  // The event loop owns the main thread from here on.
  SetupResult setup;
  desktop::RunEventHandler on_run_event = [&](platform::App handle, const desktop::RunEvent& event) {
    switch (event.kind) {
      case desktop::RunEventKind::ready: {
        std::expected<SetupResult, std::string> done;
        try {
          done = setup_app(handle);
        } catch (const std::exception& e) {
          done = std::unexpected(std::string(e.what()));
        }
        if (!done) end_with_panic(fmt::format("Failed to setup app: {}", done.error()));
        setup = std::move(*done);
        // This version has started: what an earlier update left (the version
        // before it, a half-unpacked package) can go.
        parts.updater->remove_leftovers();
        if (storage_problem)
          sync::emit_sync_warning(handle,
                                  sync::SyncWarningPayload{.message = *storage_problem, .issue_key = {}});
        if (run_options.on_ready) run_options.on_ready(handle, chosen.gtk.get());
        if (server) {
          desktop::headless::print_bridge_line(stdout, *server);
          std::fprintf(stderr, "quillo: open %smain/ in a browser to use the program\n",
                       server->url().c_str());
        }
        break;
      }
      case desktop::RunEventKind::exit_requested: {
        const int by_signal = signal_exit_code.load();
        if (by_signal == 0 || event.exit_code != by_signal) save_running_timer_on_exit(handle);
        break;
      }
      case desktop::RunEventKind::exit:
        break;
    }
  };
  auto outcome = chosen.gtk ? chosen.gtk->run(app, on_run_event) : chosen.loop->run(app, on_run_event);

  const bool tasks_ended = stop_work(setup, server, *runner);
  std::optional<cache::LockedConnection> held_store;
  if (!tasks_ended) {
    // A task still waits on Jira. The store stays locked from here on, so it
    // cannot begin a write it would leave half done; the process then ends
    // without the destructors of what the task still uses.
    held_store.emplace(states.db->lock());
  }
  guard.reset();  // the lock goes before a restarted program looks for it
  if (outcome.restart)
    restart(argc, argv, *parts.updater,
            exe_error ? std::nullopt : std::optional<std::filesystem::path>(started_as));
  if (!tasks_ended) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(outcome.exit_code);
  }
  return outcome.exit_code;
}

}  // namespace

int run(int argc, char** argv, const RunOptions& options) {
  try {
    return run_checked(argc, argv, options);
  } catch (const StartupPanic& e) {
    end_with_panic(e.what());
  }
}

}  // namespace quillo::shell
