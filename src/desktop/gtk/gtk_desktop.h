#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "desktop/app_context.h"
#include "desktop/base_names.h"
#include "desktop/bridge.h"
#include "desktop/main_loop.h"
#include "desktop/window_look.h"

namespace quillo::desktop::gtk {

struct GtkOptions {
  // Where the web views keep local storage, caches and cookies between runs.
  std::filesystem::path web_data_folder;
  // Where the tray icon's image files are written (a folder of this user's own).
  std::filesystem::path icon_folder;
  // A script every page runs at its start, after the bridge and before its own scripts (a
  // program test's seam, e.g. to reach a fake service; empty in the program).
  std::string page_script;
  // The pages' background colours, for the windows' first frames; none leaves GTK's own.
  std::optional<StartColours> start_colours;
  // The folder of the program's module for the pages' web process (web_extension.cpp); empty
  // or without the module, the pages run without it and are never asked to collect garbage.
  std::filesystem::path web_extension_folder;
  // How often the pages' web process is asked for a full collection of its garbage, at a
  // moment without input in the program's windows; zero never asks.
  std::chrono::milliseconds collect_garbage_every{std::chrono::seconds(30)};
};

// The desktop on a display: GTK windows with WebKit views, an Ayatana tray icon.
// Every GTK call runs on the thread that called run(); operations from other
// threads are posted to it and not waited for, queries wait at most a second.
class GtkDesktop : public Desktop {
 public:
  // Delivers events to the web views and posts tasks to the GTK main loop.
  virtual std::shared_ptr<Backend> backend() = 0;
  // Gives the desktop the application handle and the bridge, and creates the
  // windows of the context, hidden. The main window's page starts loading at once; the
  // others' pages, which share its web process, once the main page has painted its first
  // content (at the latest ten seconds later).
  virtual std::expected<void, std::string> attach(const App& app, std::shared_ptr<Bridge> bridge) = 0;
  // Runs the GTK main loop until an exit request; the handler sees ready
  // first, then exit_requested (the loop waits for it) and exit.
  virtual RunOutcome run(App app, RunEventHandler handler) = 0;

  // Test hooks, main thread. Runs a script in a window's page.
  virtual void run_script(std::string_view label, const std::string& script) = 0;
  // Runs `body` as the body of an async function in a window's page; `done` gets
  // the JSON text of the value it resolves to, or the error it ends with.
  virtual void evaluate(std::string_view label, const std::string& body,
                        std::function<void(std::expected<std::string, std::string>)> done) = 0;
  // Writes what a window's page shows as a PNG; `done` gets whether it was written.
  virtual void snapshot(std::string_view label, const std::filesystem::path& png,
                        std::function<void(bool)> done) = 0;
  // Asks the pages' web process for a full collection of its garbage now, as the desktop
  // does on its own at quiet moments; `done` gets whether one ran (false without the module).
  virtual void collect_garbage(std::function<void(bool)> done) = 0;
  // How many full collections the web process has run at the desktop's request.
  virtual int full_collections() const = 0;
};

// Whether a display can be opened (initialises GTK on the calling thread when it can).
bool display_available();

// Answers an error where it is not available (no display, or a build without it).
std::expected<std::shared_ptr<GtkDesktop>, std::string> make_gtk_desktop(const AppContext& context,
                                                                         GtkOptions options);

// The own origin of the pages in the web views.
inline constexpr std::string_view kPageOrigin = "quillo://localhost";

}  // namespace quillo::desktop::gtk
