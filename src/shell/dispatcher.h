#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/bridge_types.h"

namespace quillo::shell {

enum class CommandKind { sync, async };

// The types an argument is read as.
enum class ArgType { text, i64, u64, u32, boolean, number, issue_rows, channel };
std::string to_string(ArgType type);
std::string to_string(CommandKind kind);

struct ArgSpec {
  std::string key;
  ArgType type;
  bool optional = false;
};

// One command of the front end: its name, where it runs, the arguments it reads
// (in reading order) and the body that reads them and answers.
struct CommandRow {
  std::string name;
  CommandKind kind = CommandKind::sync;
  std::vector<ArgSpec> args;
  // Reads the arguments and answers the call; may throw (the caller catches).
  std::function<void(const desktop::Invocation&, const desktop::Reply&)> execute;
};

// Every command, in table order.
const std::vector<CommandRow>& command_table();
// The command with exactly this name (case-sensitive), or null.
const CommandRow* find_command(std::string_view name);

// The command dispatcher registered with the bridge. For one of the table's
// names it answers at once on the calling thread (synchronous commands) or from
// a task of the runtime (asynchronous ones) and returns true; any other name
// returns false with nothing run. Exactly one answer per call; nothing thrown
// by a command leaves this function.
bool invoke_handler(const desktop::Invocation& call, const desktop::Reply& reply) noexcept;

// The table as the front end's tools read it (config/commands.json):
// {"commands":[{"name","kind":"sync"|"async","args":[keys],"params":[{"key","type","optional"}]}]}.
nlohmann::ordered_json command_table_json();

}  // namespace quillo::shell
