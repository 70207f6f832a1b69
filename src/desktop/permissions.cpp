/*
 * Turns a capability and the plugins' manifests into a table of admitted plugin commands, and
 * answers for a call whether it may run. Resolving expands the permission references recursively
 * into one sorted set of full command names, then gives each name the same window patterns and
 * origin rule. One bad reference fails the whole resolve, so no partial table comes out. Admission
 * afterwards needs a lookup by the full command name, the origin test and a glob match of the
 * window label.
 */
#include "desktop/permissions.h"

#include <nlohmann/json.hpp>
#include <set>

namespace quillo::desktop {

std::string to_string(Admission admission) {
  switch (admission) {
    case Admission::admitted:
      return "admitted";
    case Admission::not_plugin_command:
      return "not a plugin command";
    case Admission::unknown_command:
      return "command not allowed";
    case Admission::foreign_origin:
      return "command not allowed from this origin";
    case Admission::window_not_allowed:
      return "command not allowed for this window";
  }
  return "refused";
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // On a mismatch the last '*' swallows one more character and matching resumes behind it. With
  // "*-b" and "a-a-b", the first '-' matches but the next 'a' is not 'b', so the scan falls back
  // to just after the star and succeeds at the second '-'.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool split_plugin_command(std::string_view command, std::string_view& plugin, std::string_view& name) {
  constexpr std::string_view prefix = "plugin:";
  if (!command.starts_with(prefix)) return false;
  std::string_view rest = command.substr(prefix.size());
  // The first bar splits, so "plugin:a|b|c" gives "a" and "b|c". Both results are views into
  // `command` and live no longer than its text.
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return false;
  plugin = rest.substr(0, bar);
  name = rest.substr(bar + 1);
  return true;
}

namespace {

using nlohmann::json;

std::string plugin_name(const std::string& manifest) {
  constexpr std::string_view core = "core:";
  return manifest.starts_with(core) ? manifest.substr(core.size()) : manifest;
}

// Expands one "manifest:permission" reference into full command names.
std::expected<void, std::string> expand(const json& manifests, const std::string& reference,
                                        std::set<std::string>& out, int depth) {
  // Ends the recursion when default sets refer to each other in a circle. A reference from the
  // capability starts at depth 0.
  if (depth > 8) return std::unexpected("permission sets nest too deep at " + reference);
  // The last colon splits, because a manifest name can hold one itself: "core:window:allow-close"
  // gives "core:window" and "allow-close".
  auto colon = reference.rfind(':');
  if (colon == std::string::npos) return std::unexpected("permission without manifest: " + reference);
  std::string manifest = reference.substr(0, colon);
  std::string permission = reference.substr(colon + 1);
  auto m = manifests.find(manifest);
  if (m == manifests.end()) return std::unexpected("unknown manifest: " + manifest);
  if (permission == "default") {
    for (const auto& entry : m->at("default")) {
      std::string id = entry.get<std::string>();
      // A default set names either its own permissions or other sets by full reference.
      std::string full = id.find(':') == std::string::npos ? manifest + ":" + id : id;
      if (auto ok = expand(manifests, full, out, depth + 1); !ok) return ok;
    }
    return {};
  }
  constexpr std::string_view allow = "allow-";
  if (!permission.starts_with(allow)) return std::unexpected("unsupported permission: " + reference);
  for (const auto& command : m->at("commands")) {
    std::string name = command.get<std::string>();
    std::string id = name;
    // Permissions spell commands with hyphens, so the comparison uses a converted copy:
    // "allow-start-dragging" finds "start_dragging", and the name with its underscore goes into
    // the table.
    for (char& c : id) {
      if (c == '_') c = '-';
    }
    if (permission.substr(allow.size()) == id) {
      out.insert("plugin:" + plugin_name(manifest) + "|" + name);
      return {};
    }
  }
  return std::unexpected("unknown permission: " + reference);
}

}  // namespace

std::expected<PermissionTable, std::string> PermissionTable::resolve(const nlohmann::json& permissions) {
  try {
    const json& manifests = permissions.at("manifests");
    const json& capability = permissions.at("capability");
    std::set<std::string> commands;
    for (const auto& reference : capability.at("permissions")) {
      if (auto ok = expand(manifests, reference.get<std::string>(), commands, 0); !ok)
        return std::unexpected(ok.error());
    }
    PermissionEntry entry;
    entry.local_only = capability.value("local", true);
    entry.windows = capability.at("windows").get<std::vector<std::string>>();
    PermissionTable table;
    for (const auto& c : commands) table.entries_.emplace(c, entry);
    return table;
  } catch (const json::exception& e) {
    // Also catches what expand throws, such as a manifest without "commands" or an entry that is
    // not text.
    return std::unexpected(std::string("malformed permission set: ") + e.what());
  }
}

Admission PermissionTable::admit(std::string_view window_label, bool own_origin,
                                 std::string_view command) const {
  if (!command.starts_with("plugin:")) return Admission::not_plugin_command;
  auto it = entries_.find(command);
  if (it == entries_.end()) return Admission::unknown_command;
  // The origin comes before the windows, so a foreign page gets foreign_origin even when its
  // window would not match either. An empty pattern list admits no window.
  if (it->second.local_only && !own_origin) return Admission::foreign_origin;
  for (const auto& pattern : it->second.windows) {
    if (glob_match(pattern, window_label)) return Admission::admitted;
  }
  return Admission::window_not_allowed;
}

}  // namespace quillo::desktop
