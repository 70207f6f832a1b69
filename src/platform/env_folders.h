#pragma once

// Header-only so that the store and the Jira client, which link no platform
// library, read the same folders as the rest of the program.

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillo::platform {

// Reads one environment variable; empty optional when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment.
inline EnvLookup process_env() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

namespace detail {
// A folder variable counts only when it holds an absolute path (XDG asks to
// ignore relative ones).
inline std::optional<std::filesystem::path> absolute_var(const EnvLookup& env, std::string_view name) {
  auto value = env(name);
  if (!value || value->empty()) return std::nullopt;
  std::filesystem::path p(*value);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}
}  // namespace detail

// The user's profile folder: $HOME when it is an absolute path.
inline std::optional<std::filesystem::path> profile_dir(const EnvLookup& env = process_env()) {
  return detail::absolute_var(env, "HOME");
}

// The user's roaming application data folder: $XDG_DATA_HOME when it is an
// absolute path, else ~/.local/share; null without a usable home folder.
inline std::optional<std::filesystem::path> roaming_app_data_dir(const EnvLookup& env = process_env()) {
  if (auto data = detail::absolute_var(env, "XDG_DATA_HOME")) return data;
  if (auto home = profile_dir(env)) return *home / ".local" / "share";
  return std::nullopt;
}

}  // namespace quillo::platform
