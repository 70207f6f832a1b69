#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace quillo::desktop {

// One admitted plugin command: who may call it.
struct PermissionEntry {
  bool local_only = true;            // only the application's own pages
  std::vector<std::string> windows;  // glob patterns matched against the window label
};

enum class Admission { admitted, not_plugin_command, unknown_command, foreign_origin, window_not_allowed };

std::string to_string(Admission admission);

// The resolved command table: full command name ("plugin:window|close") to who
// may call it. Only this table decides admission of plugin commands.
class PermissionTable {
 public:
  // Resolves a capability against the plugins' manifests (the format of
  // config/permissions.json). An unknown manifest or permission is an error.
  static std::expected<PermissionTable, std::string> resolve(const nlohmann::json& permissions);

  // Whether a call may run. Names without the "plugin:" prefix are the
  // application's own commands and need no entry.
  Admission admit(std::string_view window_label, bool own_origin, std::string_view command) const;

  const std::map<std::string, PermissionEntry, std::less<>>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }

 private:
  std::map<std::string, PermissionEntry, std::less<>> entries_;
};

// Glob match with '*' and '?' (window patterns).
bool glob_match(std::string_view pattern, std::string_view text);

// "plugin:window|close" -> {"window", "close"}; false without the prefix or bar.
bool split_plugin_command(std::string_view command, std::string_view& plugin, std::string_view& name);

}  // namespace quillo::desktop
