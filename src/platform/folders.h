#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillo::platform {

// Reads one environment variable; empty optional when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment.
EnvLookup process_env();

// The user's roaming application data folder: $XDG_DATA_HOME when it is an
// absolute path, else ~/.local/share; null without a usable home folder.
std::optional<std::filesystem::path> roaming_app_data_dir(const EnvLookup& env = process_env());

// The user's profile folder: $HOME when it is an absolute path.
std::optional<std::filesystem::path> profile_dir(const EnvLookup& env = process_env());

// The two-letter upper-case territory of the first of LC_ALL, LC_MESSAGES and
// LANG that is set and not empty ("de_AT.UTF-8" gives "AT"), or null.
std::optional<std::string> region_code(const EnvLookup& env = process_env());

// The user's preferred user-interface language name as the environment gives
// it: the first entry of LANGUAGE, else the first of LC_ALL, LC_MESSAGES and
// LANG that is set and not empty; none when all are unset or empty.
std::optional<std::string> preferred_ui_language(const EnvLookup& env = process_env());

}  // namespace quillo::platform
