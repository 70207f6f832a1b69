#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/embed/assets.h"
#include "desktop/permissions.h"
#include "desktop/window_look.h"

namespace quillo::desktop {

inline constexpr std::string_view kProductName = "Quillo";
// Names the folder of the front end's store files; the database lives elsewhere.
inline constexpr std::string_view kAppIdentifier = "com.quillo.app";
inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kPopoverWindow = "tray-popover";

// How the desktop creates one window at start-up.
struct WindowConfig {
  std::string label;
  std::string url;  // page of the embedded files: "index.html"
  std::string title;
  double width = 0;
  double height = 0;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool decorations = true;
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool focus = true;
  bool focusable = true;
  bool create = true;
  bool drag_drop = true;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;  // pre-release text, empty for a release
  auto operator<=>(const SemVer&) const = default;
};

std::optional<SemVer> parse_semver(std::string_view text);

// The fixed description of the application, built once at start-up.
struct AppContext {
  std::string product_name;
  std::string version;
  SemVer semver;
  std::string identifier;
  nlohmann::json package;  // {"name","version","authors","description"}
  std::vector<WindowConfig> windows;
  nlohmann::json security;  // {"csp": null, ...}
  bool with_global_scripts = true;
  std::vector<std::string> icons;
  nlohmann::json plugins;  // settings per plugin
  const EmbeddedFiles* assets = nullptr;
  PermissionTable permissions;
  // The pages' background colour per palette, for the windows' first frames.
  PageBackgrounds page_backgrounds;
};

// Builds the context from the embedded configuration. A configuration that
// does not parse is a programming error: throws std::runtime_error.
AppContext build_app_context();

}  // namespace quillo::desktop
