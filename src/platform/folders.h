#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/env_folders.h"

namespace quillo::platform {

// The two-letter upper-case territory of the first of LC_ALL, LC_MESSAGES and
// LANG that is set and not empty ("de_AT.UTF-8" gives "AT"), or null.
std::optional<std::string> region_code(const EnvLookup& env = process_env());

// The user's preferred user-interface language name as the environment gives
// it: the first entry of LANGUAGE, else the first of LC_ALL, LC_MESSAGES and
// LANG that is set and not empty; none when all are unset or empty.
std::optional<std::string> preferred_ui_language(const EnvLookup& env = process_env());

// Takes the group's and others' access to a folder away, never adding a bit:
// a folder the user made read-only stays read-only. Answers 0 or the errno.
int remove_shared_access(const std::filesystem::path& folder);

}  // namespace quillo::platform
