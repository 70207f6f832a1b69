/*
 * Turns named calls from the page into typed C++ calls and their results back into JSON answers.
 * build_table lists the commands as rows; a row pairs a name, a sync or async kind and the
 * argument keys with an execute closure that make_row generates. invoke_handler finds the row by
 * name and runs it through run_guarded, at once for a sync command or in a task spawned on the app
 * for an async one. Inside, read_args converts the sent values, the body calls the command, and
 * its Outcome becomes reply.ok or reply.err. The table is built on first use and is const
 * afterwards, so spawned tasks can hold plain pointers to its rows.
 */
#include "shell/dispatcher.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <exception>
#include <expected>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>

#include "cache/issues.h"
#include "commands/browser_context.h"
#include "commands/connection_commands.h"
#include "commands/issue_cache.h"
#include "commands/issue_search.h"
#include "commands/issue_worklogs.h"
#include "commands/kept_drafts.h"
#include "commands/open_commands.h"
#include "commands/preferences.h"
#include "commands/states.h"
#include "commands/timer_commands.h"
#include "commands/window_commands.h"
#include "commands/worklog_commands.h"
#include "commands/worklog_range.h"
#include "commands/worklog_search.h"
#include "platform/json_parse.h"
#include "platform/json_writer.h"
#include "platform/memory.h"
#include "server/sign_in.h"
#include "shell/app_icon.h"
#include "shell/crash_reports.h"
#include "sync/connectivity.h"
#include "sync/events.h"
#include "timer/timer_state.h"
#include "tray/tray_setup.h"

namespace quillo::shell {

using desktop::Invocation;
using desktop::Reply;
using platform::Json;

// These names end up in the "type" field of command_table_json. The switch has no default, so a
// compiler can warn when a new ArgType lacks a name; the return after it only serves values
// outside the enum.
std::string to_string(ArgType type) {
  switch (type) {
    case ArgType::text:
      return "text";
    case ArgType::i64:
      return "i64";
    case ArgType::u64:
      return "u64";
    case ArgType::u32:
      return "u32";
    case ArgType::boolean:
      return "boolean";
    case ArgType::number:
      return "number";
    case ArgType::issue_rows:
      return "IssueCacheRow[]";
    case ArgType::channel:
      return "channel";
  }
  return "text";
}

std::string to_string(CommandKind kind) { return kind == CommandKind::sync ? "sync" : "async"; }

namespace {

// ------------------------------------------------------------------ argument types

// How the value found under a key is described in a mismatch.
std::string describe(const Json& value) {
  // Signed and unsigned integers share one wording, because the JSON library picks between them by
  // how the value was parsed or built, which means nothing to the caller. -5 gives "integer -5"
  // and 5 gives "integer 5". Arrays and objects are named without their content, which keeps the
  // message short.
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean {}", value.get<bool>());
    case Json::value_t::string:
      return fmt::format("string {}", platform::json_text(value));
    case Json::value_t::number_integer:
      return fmt::format("integer {}", value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer {}", value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point {}", platform::json_text(value));
    case Json::value_t::array:
      return "a sequence";
    case Json::value_t::object:
      return "a map";
    case Json::value_t::binary:
      return "bytes";
    case Json::value_t::discarded:
      return "nothing";
  }
  return "a value";
}

using Converted = std::string;  // the reader's description of a mismatch

// What an argument type's convert answers: the value, or the bare reason it did not fit. The
// reason names neither key nor command; read_arg adds both.
template <class T>
using Conversion = std::expected<T, Converted>;

// For a value of the wrong JSON kind, such as a string where a number belongs: "invalid type:
// null, expected a boolean".
std::unexpected<Converted> invalid_type(const Json& value, std::string_view expected) {
  return std::unexpected(fmt::format("invalid type: {}, expected {}", describe(value), expected));
}
// For a value of the right kind that lies outside the range, such as a negative number for an
// unsigned argument: "invalid value: integer -1, expected an unsigned 64-bit integer".
std::unexpected<Converted> invalid_value(const Json& value, std::string_view expected) {
  return std::unexpected(fmt::format("invalid value: {}, expected {}", describe(value), expected));
}

// Pattern for the argument types below. Each gives the C++ type the body receives (value_type),
// the name shown in the table (type), whether the key may be left out (optional), and convert. A
// new argument type needs all four, since read_arg and make_row use them by name.
struct Text {
  using value_type = std::string;
  static constexpr ArgType type = ArgType::text;
  static constexpr bool optional = false;
  static Conversion<value_type> convert(const Json& v, const Invocation&) {
    if (!v.is_string()) return invalid_type(v, "a string");
    return v.get<std::string>();
  }
};

// Takes whole numbers only: 5.0 is stored as a floating point value and is refused as a type
// mismatch, not rounded.
struct I64 {
  using value_type = std::int64_t;
  static constexpr ArgType type = ArgType::i64;
  static constexpr bool optional = false;
  static Conversion<value_type> convert(const Json& v, const Invocation&) {
    constexpr std::string_view expected = "a 64-bit signed integer";
    // is_number_integer is also true for unsigned values, so these are excluded here and get their
    // own range check below.
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      // An unsigned value above 9223372036854775807 would turn negative in the cast, so
      // 9223372036854775808 is answered as an invalid value.
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return invalid_value(v, expected);
      return static_cast<std::int64_t>(u);
    }
    return invalid_type(v, expected);
  }
};

struct U64 {
  using value_type = std::uint64_t;
  static constexpr ArgType type = ArgType::u64;
  static constexpr bool optional = false;
  static Conversion<value_type> convert(const Json& v, const Invocation&) {
    constexpr std::string_view expected = "an unsigned 64-bit integer";
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    // Only signed integers are left at this point. Zero and above can still occur when the value
    // was built from a signed number in code, and is accepted; below zero is a range error, not a
    // type error.
    if (v.is_number_integer()) {
      auto i = v.get<std::int64_t>();
      if (i < 0) return invalid_value(v, expected);
      return static_cast<std::uint64_t>(i);
    }
    return invalid_type(v, expected);
  }
};

struct U32 {
  using value_type = std::uint32_t;
  static constexpr ArgType type = ArgType::u32;
  static constexpr bool optional = false;
  static Conversion<value_type> convert(const Json& v, const Invocation& call) {
    constexpr std::string_view expected = "an unsigned 32-bit integer";
    // Goes through U64 so that the sign and kind checks exist once, then narrows.
    auto wide = U64::convert(v, call);
    if (!wide) {
      // The error of U64 is dropped and made anew, because its text would promise 64 bits. With -5
      // the caller reads "invalid value: integer -5, expected an unsigned 32-bit integer"; with
      // 3.5 it is an invalid type.
      if (v.is_number_integer()) return invalid_value(v, expected);
      return invalid_type(v, expected);
    }
    // 4294967295 still passes; 4294967296 is refused here, since the cast would wrap it to 0.
    if (*wide > std::numeric_limits<std::uint32_t>::max()) return invalid_value(v, expected);
    return static_cast<std::uint32_t>(*wide);
  }
};

struct Bool {
  using value_type = bool;
  static constexpr ArgType type = ArgType::boolean;
  static constexpr bool optional = false;
  static Conversion<value_type> convert(const Json& v, const Invocation&) {
    if (!v.is_boolean()) return invalid_type(v, "a boolean");
    return v.get<bool>();
  }
};

// Accepts integers as well as floating point values, so a rate sent as 80 arrives as 80.0.
// Integers beyond 2^53 may lose their last digits in a double.
struct Number {
  using value_type = double;
  static constexpr ArgType type = ArgType::number;
  static constexpr bool optional = false;
  static Conversion<value_type> convert(const Json& v, const Invocation&) {
    if (!v.is_number()) return invalid_type(v, "a number");
    return v.get<double>();
  }
};

struct IssueRows {
  using value_type = std::vector<cache::IssueCacheRow>;
  static constexpr ArgType type = ArgType::issue_rows;
  static constexpr bool optional = false;
  static Conversion<value_type> convert(const Json& v, const Invocation&) {
    // Only the outer shape is checked here; the elements are left to issue_cache_rows_from_json.
    if (!v.is_array()) return invalid_type(v, "a sequence of issues");
    return cache::issue_cache_rows_from_json(v);
  }
};

// The reason convert receives the whole call: a channel is obtained from the Invocation and not
// from the JSON value alone. The plain types ignore that parameter, while U32 and Opt pass it on.
struct ChannelArg {
  using value_type = desktop::Channel;
  static constexpr ArgType type = ArgType::channel;
  static constexpr bool optional = false;
  static Conversion<value_type> convert(const Json& v, const Invocation& call) { return call.channel(v); }
};

// X, or null, or the key left out.
template <class X>
struct Opt {
  using value_type = std::optional<typename X::value_type>;
  // The table shows the inner type; that the argument may be absent is told by the separate
  // optional flag.
  static constexpr ArgType type = X::type;
  static constexpr bool optional = true;
  static Conversion<value_type> convert(const Json& v, const Invocation& call) {
    // Null becomes an empty optional. A key that was left out never gets here, because read_arg
    // answers it without calling convert.
    if (v.is_null()) return value_type{};
    auto inner = X::convert(v, call);
    // Optional does not mean lenient: a present value of the wrong kind is still an error, so
    // "limit": "10" fails the call and is not treated as absent.
    if (!inner) return std::unexpected(inner.error());
    return value_type(std::move(*inner));
  }
};

// ------------------------------------------------------------------ the reader

std::string invalid_args(std::string_view key, std::string_view command, std::string_view inner) {
  // Example of the full text: "invalid args `issueKey` for command `get_worklogs`: command
  // get_worklogs missing required key issueKey".
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, inner);
}

// Reads one sent argument of type A under `key`; the answer's error is the
// whole error text of the call.
template <class A>
std::expected<typename A::value_type, std::string> read_arg(const Invocation& call, std::string_view key) {
  // Tested before the key lookup, so a bytes payload fails even when the argument is optional. A
  // command without arguments never calls read_arg and therefore accepts whatever payload was
  // sent.
  if (call.args.is_binary()) {
    return std::unexpected(invalid_args(
        key, call.command,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                    call.command, key)));
  }
  const Json* value = nullptr;
  // Arguments that are not an object, such as null or an array, count as having no keys: optional
  // arguments come out empty and the first required one is reported missing. Keys that no argument
  // asks for are ignored.
  if (call.args.is_object()) {
    auto it = call.args.find(key);
    if (it != call.args.end()) value = &*it;
  }
  if (value == nullptr) {
    // Decided at compile time, because value_type{} is only meant for optional types; there it is
    // the empty optional.
    if constexpr (A::optional) {
      return typename A::value_type{};
    } else {
      return std::unexpected(invalid_args(
          key, call.command, fmt::format("command {} missing required key {}", call.command, key)));
    }
  }
  auto converted = A::convert(*value, call);
  if (!converted) return std::unexpected(invalid_args(key, call.command, converted.error()));
  return std::move(*converted);
}

// Reads the arguments in order; the first failure ends the reading.
template <class... A, std::size_t... I>
std::expected<std::tuple<typename A::value_type...>, std::string> read_args(
    const Invocation& call, const std::array<std::string_view, sizeof...(A)>& keys,
    std::index_sequence<I...>) {
  // The outer optional lets each value be put in place once it has been read, without asking for a
  // default constructor. An Opt argument thus sits in two optionals: the outer one says it was
  // read, the inner one whether a value was sent.
  std::tuple<std::optional<typename A::value_type>...> slots;
  std::string error;
  // The fold over && runs from left to right and stops at the first false, so the error is that of
  // the first bad key in table order and later arguments are not converted. For a command without
  // arguments the empty fold is true.
  bool ok = ([&] {
    auto value = read_arg<A>(call, keys[I]);
    if (!value) {
      error = std::move(value.error());
      return false;
    }
    std::get<I>(slots).emplace(std::move(*value));
    return true;
  }() && ...);
  if (!ok) return std::unexpected(std::move(error));
  // Every slot is filled here, since ok is true only if each read reached its emplace; that is
  // what makes the dereferences valid.
  return std::tuple<typename A::value_type...>(std::move(*std::get<I>(slots))...);
}

// What a body answers: the success value (in the key order its record defines),
// or the error text.
using Outcome = std::expected<platform::OrderedJson, std::string>;

// A written answer this large is followed by a trim of the allocator's arenas.
constexpr std::size_t kLargeAnswerBytes = std::size_t{1} << 20;

// Builds a row from the argument types A..., the keys and the body; the three are matched by
// position. The keys are string views and the closure copies only the views, so they must point to
// text that outlives the table, such as string literals. Two neighbouring arguments of the same
// type can be swapped without a compile error, so keep the key order equal to the parameter order
// of the body.
template <class... A, class Body>
CommandRow make_row(std::string name, CommandKind kind, std::array<std::string_view, sizeof...(A)> keys,
                    Body body) {
  CommandRow row;
  row.name = std::move(name);
  row.kind = kind;
  // The same keys and types that execute reads are recorded as ArgSpec entries, so the published
  // table cannot drift from what is checked.
  std::size_t index = 0;
  ((row.args.push_back(ArgSpec{std::string(keys[index]), A::type, A::optional}), ++index), ...);
  // Exceptions of the body are not caught here; run_guarded does that. The closure is shared by
  // all calls of the command, and the bodies in build_table capture nothing, so no state passes
  // from one call to the next.
  row.execute = [keys, body](const Invocation& call, const Reply& reply) {
    auto args = read_args<A...>(call, keys, std::index_sequence_for<A...>{});
    // The body does not run when any argument fails, so a bad call has no side effects.
    if (!args) {
      reply.err(Json(std::move(args.error())));
      return;
    }
    // The values are moved out of the tuple into the body, which then owns them. The call itself
    // comes first, giving the body access to the app.
    Outcome outcome =
        std::apply([&](auto&&... values) { return body(call, std::move(values)...); }, std::move(*args));
    if (outcome) {
      // The size has to be taken before reply.ok, which is handed the outcome by move. An outcome
      // without written text is never counted as large.
      const auto written = platform::written_text(*outcome);
      const bool large = written && written->size() >= kLargeAnswerBytes;
      reply.ok(std::move(*outcome));
      // The records the answer was written from are freed by now, on this thread.
      if (large) platform::return_free_memory();
    } else {
      reply.err(Json(std::move(outcome.error())));
    }
  };
  return row;
}

// For commands that only succeed or fail: success is answered as JSON null, failure as the
// command's own error text.
Outcome null_or_error(const commands::CommandResult<void>& result) {
  if (!result) return std::unexpected(result.error());
  return nullptr;
}

// Keeps the order of the records; no records gives an empty array and not null, so the page can
// always iterate over a success.
Outcome records_or_error(const commands::CommandResult<std::vector<cache::IssueRecord>>& result) {
  if (!result) return std::unexpected(result.error());
  platform::OrderedJson out = platform::OrderedJson::array();
  for (const auto& record : *result) out.push_back(cache::to_json(record));
  return out;
}

// to_json is called unqualified, so the overload declared beside T is found by argument-dependent
// lookup when the template is instantiated. A new result type needs its to_json in its own
// namespace.
template <class T>
Outcome json_or_error(const commands::CommandResult<T>& result) {
  if (!result) return std::unexpected(result.error());
  return to_json(*result);
}

// Abbreviations for the kind column. A sync row runs before invoke_handler returns and holds up
// its caller; an async row runs in a spawned task.
constexpr auto S = CommandKind::sync;
constexpr auto A = CommandKind::async;
using OText = Opt<Text>;
using OI64 = Opt<I64>;
using OU32 = Opt<U32>;
using ONumber = Opt<Number>;

// Adding a command means adding one row here; lookup, argument checks and the published table
// follow from it. Names and keys are the contract with the page and are matched exactly, including
// case.
std::vector<CommandRow> build_table() {
  std::vector<CommandRow> t;
  // Only a capacity hint. The vector may grow past it, and pointers to rows are taken only once
  // the finished table has been returned.
  t.reserve(57);
  // Timer and worklogs.
  t.push_back(make_row<OText, OText, OI64, OText>(
      "start_timer", A, {"issueKey", "issueId", "startedAtMs", "comment"},
      [](const Invocation& c, auto key, auto id, auto started, auto comment) {
        return null_or_error(
            commands::start_timer(c.app, std::move(key), std::move(id), started, std::move(comment)));
      }));
  t.push_back(make_row<>("stop_timer", A, {},
                         [](const Invocation& c) { return json_or_error(commands::stop_timer(c.app)); }));
  t.push_back(make_row<>("stop_timer_no_save", A, {}, [](const Invocation& c) {
    return null_or_error(commands::stop_timer_no_save(c.app));
  }));
  t.push_back(make_row<>("discard_timer", A, {},
                         [](const Invocation& c) { return null_or_error(commands::discard_timer(c.app)); }));
  t.push_back(make_row<Text, Text>("switch_timer_to_issue", A, {"issueKey", "issueId"},
                                   [](const Invocation& c, std::string key, std::string id) {
                                     return null_or_error(commands::switch_timer_to_issue(
                                         c.app, std::move(key), std::move(id)));
                                   }));
  t.push_back(
      make_row<I64>("update_timer_start", S, {"startedAtMs"}, [](const Invocation& c, std::int64_t started) {
        return null_or_error(commands::update_timer_start(c.app, started));
      }));
  // A missing or null comment reaches the command as an empty optional, while "" arrives as a
  // present, empty text.
  t.push_back(make_row<OText>(
      "update_timer_comment", S, {"comment"}, [](const Invocation& c, std::optional<std::string> comment) {
        return null_or_error(commands::update_timer_comment(c.app, std::move(comment)));
      }));
  t.push_back(make_row<Text, Text>("assign_ticket_to_active_timer", S, {"issueKey", "issueId"},
                                   [](const Invocation& c, std::string key, std::string id) {
                                     return null_or_error(commands::assign_ticket_to_active_timer(
                                         c.app, std::move(key), std::move(id)));
                                   }));
  t.push_back(make_row<>("get_timer_state", S, {}, [](const Invocation& c) -> Outcome {
    return to_json(commands::get_timer_state(c.app.state<timer::TimerState>()));
  }));
  t.push_back(make_row<Text, I64, U64, OText>(
      "create_worklog", A, {"issueId", "startedAtMs", "durationSec", "comment"},
      [](const Invocation& c, std::string id, std::int64_t started, std::uint64_t duration, auto comment) {
        return null_or_error(
            commands::create_worklog(c.app, std::move(id), started, duration, std::move(comment)));
      }));
  t.push_back(make_row<Text, Text, U64, OI64, OText>(
      "update_worklog", A, {"issueId", "worklogId", "durationSec", "startedAtMs", "comment"},
      [](const Invocation& c, std::string id, std::string worklog, std::uint64_t duration, auto started,
         auto comment) {
        return null_or_error(commands::update_worklog(c.app, std::move(id), std::move(worklog), duration,
                                                      started, std::move(comment)));
      }));
  t.push_back(make_row<Text, Text>("delete_worklog", A, {"issueId", "worklogId"},
                                   [](const Invocation& c, std::string id, std::string worklog) {
                                     return null_or_error(
                                         commands::delete_worklog(c.app, std::move(id), std::move(worklog)));
                                   }));
  // Four texts stand side by side in this row, so the compiler would not notice a mix-up: the old
  // issue id, the old worklog id, the old key, then the new issue id.
  t.push_back(make_row<Text, Text, Text, Text, I64, U64, OText>(
      "move_worklog", A,
      {"oldIssueId", "oldWorklogId", "oldIssueKey", "newIssueId", "startedAtMs", "durationSec", "comment"},
      [](const Invocation& c, std::string old_id, std::string old_worklog, std::string old_key,
         std::string new_id, std::int64_t started, std::uint64_t duration, auto comment) {
        return json_or_error(commands::move_worklog(c.app, std::move(old_id), std::move(old_worklog),
                                                    std::move(old_key), std::move(new_id), started, duration,
                                                    std::move(comment)));
      }));
  // Written out in place of json_or_error because the conversion is named with its namespace and
  // does not rely on argument-dependent lookup.
  t.push_back(make_row<>("take_kept_drafts", S, {}, [](const Invocation& c) -> Outcome {
    auto drafts = commands::take_kept_drafts(c.app);
    if (!drafts) return std::unexpected(drafts.error());
    return commands::to_json(*drafts);
  }));
  // A page that could not store a stopped timer's draft at the account backend hands it
  // here; the main window takes it into its offline queue ("draft-kept").
  t.push_back(make_row<I64, U64, OText>(
      "keep_draft", S, {"startedAtMs", "durationSec", "comment"},
      [](const Invocation& c, std::int64_t started, std::uint64_t duration, auto comment) {
        // StopDraft is filled by position: start time, duration, comment.
        return null_or_error(
            commands::keep_stopped_draft(c.app, timer::StopDraft{started, duration, std::move(comment)}));
      }));
  t.push_back(make_row<Text>("get_worklogs", A, {"issueKey"}, [](const Invocation& c, std::string key) {
    return json_or_error(commands::get_worklogs(c.app, std::move(key)));
  }));
  t.push_back(make_row<Text, Text, I64, I64, Bool>(
      "get_worklog_range", A, {"startDate", "endDate", "startMs", "endMs", "forceFresh"},
      [](const Invocation& c, std::string start, std::string end, std::int64_t start_ms, std::int64_t end_ms,
         bool fresh) {
        // Written straight from the records: a long period's answer never becomes a tree of values.
        auto range =
            commands::get_worklog_range(c.app, std::move(start), std::move(end), start_ms, end_ms, fresh);
        // Both returns name Outcome explicitly, because the lambda has no declared return type and
        // its returns must agree.
        if (!range) return Outcome(std::unexpected(range.error()));
        return Outcome(platform::written_json(commands::write_json(*range)));
      }));
  t.push_back(make_row<Text, Text>("get_worklog_issues", A, {"startDate", "endDate"},
                                   [](const Invocation& c, std::string start, std::string end) {
                                     return json_or_error(commands::get_worklog_issues(
                                         c.app, std::move(start), std::move(end)));
                                   }));
  // Issues.
  t.push_back(make_row<>("get_my_open_issues", A, {}, [](const Invocation& c) {
    return records_or_error(commands::get_my_open_issues(c.app));
  }));
  t.push_back(make_row<Text>("search_jira_issues", A, {"query"}, [](const Invocation& c, std::string query) {
    // Wrapped in a CommandResult so that the helper for record lists can take what
    // search_jira_issues returns.
    return records_or_error(
        commands::CommandResult<std::vector<cache::IssueRecord>>(commands::search_jira_issues(c.app, query)));
  }));
  t.push_back(make_row<>("get_suggested_issues", A, {}, [](const Invocation& c) {
    return records_or_error(commands::get_suggested_issues(c.app));
  }));
  t.push_back(make_row<Text>("resolve_issue_id_by_key", A, {"issueKey"},
                             [](const Invocation& c, std::string key) -> Outcome {
                               auto id = commands::resolve_issue_id_by_key(c.app, key);
                               if (!id) return std::unexpected(id.error());
                               // Three answers are possible: an error from the command, null when
                               // it succeeded without finding an id, and the id itself. The first
                               // star opens the result, the second the optional inside it.
                               return *id ? Json(**id) : Json(nullptr);
                             }));
  t.push_back(make_row<OU32>("get_recent_issues", S, {"limit"}, [](const Invocation& c, auto limit) {
    return records_or_error(commands::get_recent_issues(c.app, limit));
  }));
  t.push_back(make_row<Text>("search_issues_cache", S, {"query"}, [](const Invocation& c, std::string query) {
    return records_or_error(commands::search_issues_cache(c.app, query));
  }));
  t.push_back(make_row<IssueRows>("upsert_issues_batch", S, {"issues"},
                                  [](const Invocation& c, std::vector<cache::IssueCacheRow> rows) -> Outcome {
                                    commands::upsert_issues_batch(c.app, rows);
                                    return Json(nullptr);
                                  }));
  // Connection and user.
  t.push_back(make_row<>("get_current_user", A, {}, [](const Invocation& c) {
    return json_or_error(commands::get_current_user(c.app));
  }));
  t.push_back(make_row<Text, Text, Text>(
      "test_connection", A, {"baseUrl", "email", "apiToken"},
      [](const Invocation& c, std::string url, std::string email, std::string token) {
        return null_or_error(commands::test_connection(c.app, url, email, token));
      }));
  t.push_back(make_row<>("get_config", A, {},
                         [](const Invocation&) -> Outcome { return to_json(commands::get_config()); }));
  t.push_back(make_row<Text, Text, Text, ONumber, OText>(
      "save_config", S, {"baseUrl", "email", "apiToken", "hourlyRate", "currency"},
      [](const Invocation& c, std::string url, std::string email, std::string token, auto rate,
         auto currency) {
        return null_or_error(commands::save_config(c.app, url, email, token, rate, std::move(currency)));
      }));
  t.push_back(make_row<>("has_config", S, {},
                         [](const Invocation&) -> Outcome { return Json(commands::has_config()); }));
  t.push_back(
      make_row<Opt<Bool>>("forget_config", A, {"discardUnsynced"}, [](const Invocation& c, auto discard) {
        // Leaving out discardUnsynced, or sending null, counts as false; the page has to send true
        // explicitly to discard.
        return null_or_error(commands::forget_config(c.app, discard.value_or(false)));
      }));
  t.push_back(make_row<Bool>("hold_pending_writes", S, {"held"}, [](const Invocation& c, bool held) {
    return null_or_error(commands::hold_pending_writes(c.app, held));
  }));
  t.push_back(make_row<ChannelArg, OU32>(
      "refresh_cache", A, {"onEvent", "issueLimit"},
      [](const Invocation& c, desktop::Channel channel, auto limit) -> Outcome {
        // The pointer is used only for this check, which ends the call with an error before any
        // refresh work when the sync status was never registered.
        auto* status = c.app.try_state<commands::SyncStatus>();
        if (status == nullptr)
          return std::unexpected(std::string("state `status` of command `refresh_cache` is not managed"));
        // Progress is best effort: the result of send is dropped, so a page that no longer listens
        // does not stop the refresh. The channel is held by reference, which works because the
        // body owns it until refresh_cache has returned.
        auto sent = [&channel](const commands::RefreshProgress& progress) {
          (void)channel.send(to_json(progress));
        };
        // Hands error texts to the crash-report client; with reporting off, capture_crash_message
        // does nothing.
        auto report = [](const std::string& text) { capture_crash_message(text, EventLevel::error); };
        return null_or_error(commands::refresh_cache(c.app, sent, limit, report));
      }));
  t.push_back(make_row<>("get_sync_status", S, {}, [](const Invocation& c) -> Outcome {
    auto* status = c.app.try_state<commands::SyncStatus>();
    if (status == nullptr)
      return std::unexpected(std::string("state `status` of command `get_sync_status` is not managed"));
    return to_json(commands::get_sync_status(*status));
  }));
  // Sync engine.
  t.push_back(make_row<>("get_connectivity", S, {}, [](const Invocation& c) -> Outcome {
    return to_json(sync::get_connectivity(c.app.state<sync::Connectivity>()));
  }));
  t.push_back(make_row<>("get_pending_writes_summary", S, {}, [](const Invocation& c) -> Outcome {
    auto summary = sync::read_pending_writes_summary(c.app.state<cache::Database>());
    if (!summary) return std::unexpected(summary.error());
    return to_json(*summary);
  }));
  // Settings.
  t.push_back(make_row<>("get_daily_goal", S, {}, [](const Invocation& c) -> Outcome {
    auto goal = commands::get_daily_goal(c.app);
    // An empty optional is answered as null and not as an error, so the page can tell "no goal"
    // from a goal of 0.
    return goal ? Json(*goal) : Json(nullptr);
  }));
  // hours is required and must be a whole number: null is refused as an invalid type, -1 as an
  // invalid value, both before the command runs.
  t.push_back(make_row<U32>("set_daily_goal", S, {"hours"}, [](const Invocation& c, std::uint32_t hours) {
    return null_or_error(commands::set_daily_goal(c.app, hours));
  }));
  t.push_back(make_row<Text>(
      "set_widget_format", S, {"format"}, [](const Invocation& c, std::string format) -> Outcome {
        auto* state = c.app.try_state<commands::WidgetFormat>();
        // try_state gives null when the state was not registered. The rows that use it turn this
        // into an error text naming the state and the command, and so avoid dereferencing null.
        if (state == nullptr)
          return std::unexpected(std::string("state `format` of command `set_widget_format` is not managed"));
        commands::set_widget_format(*state, format);
        return Json(nullptr);
      }));
  t.push_back(make_row<Text, Bool, OText>(
      "set_app_icon", S, {"palette", "dark", "mode"},
      [](const Invocation& c, std::string palette, bool dark, std::optional<std::string> mode) -> Outcome {
        set_app_icon(c.app, c.app.state<cache::Database>(), palette, dark, mode);
        return nullptr;
      }));
  t.push_back(make_row<>("get_region_code", S, {}, [](const Invocation&) -> Outcome {
    auto region = commands::get_region_code();
    return region ? Json(*region) : Json(nullptr);
  }));
  t.push_back(make_row<Text>("open_url", S, {"url"}, [](const Invocation& c, std::string url) {
    return null_or_error(commands::open_url(c.app, url));
  }));
  t.push_back(make_row<Text>("open_jira_issue", S, {"issueKey"}, [](const Invocation& c, std::string key) {
    return null_or_error(commands::open_jira_issue(c.app, key));
  }));
  // Windows.
  t.push_back(make_row<OText>("open_main_window", A, {"view"}, [](const Invocation& c, auto view) {
    return null_or_error(commands::open_main_window(c.app, view));
  }));
  t.push_back(make_row<>("open_settings", A, {},
                         [](const Invocation& c) { return null_or_error(commands::open_settings(c.app)); }));
  t.push_back(make_row<>("enter_setup", S, {}, [](const Invocation& c) -> Outcome {
    commands::enter_setup(c.app);
    return Json(nullptr);
  }));
  t.push_back(make_row<>("enter_main_app", S, {}, [](const Invocation& c) -> Outcome {
    commands::enter_main_app(c.app);
    return Json(nullptr);
  }));
  t.push_back(make_row<>("minimize_main", S, {}, [](const Invocation& c) -> Outcome {
    auto* flag = c.app.try_state<commands::MainMinimizedFlag>();
    if (flag == nullptr)
      return std::unexpected(std::string("state `wasMinimized` of command `minimize_main` is not managed"));
    commands::minimize_main(c.app, *flag);
    return Json(nullptr);
  }));
  t.push_back(make_row<>("quit_app", A, {}, [](const Invocation& c) -> Outcome {
    commands::quit_app(c.app);
    return Json(nullptr);
  }));
  t.push_back(make_row<Text>("haptic_feedback", S, {"pattern"},
                             [](const Invocation&, std::string) -> Outcome { return Json(nullptr); }));
  // Browser context and sign-in.
  t.push_back(make_row<>("get_browser_context", S, {}, [](const Invocation& c) -> Outcome {
    auto* visible = c.app.try_state<commands::VisibleTicketList>();
    if (visible == nullptr)
      return std::unexpected(std::string("state `visible` of command `get_browser_context` is not managed"));
    return to_json(commands::get_browser_context(c.app, *visible));
  }));
  t.push_back(make_row<>("get_current_visible_ticket", S, {}, [](const Invocation& c) -> Outcome {
    auto* visible = c.app.try_state<commands::VisibleTicketList>();
    if (visible == nullptr)
      return std::unexpected(
          std::string("state `visible` of command `get_current_visible_ticket` is not managed"));
    auto ticket = commands::get_current_visible_ticket(c.app, *visible);
    // Both branches must have one type, so the null is built as OrderedJson to match what
    // cache::to_json gives.
    return ticket ? cache::to_json(*ticket) : platform::OrderedJson(nullptr);
  }));
  t.push_back(make_row<>("get_extension_last_heartbeat", S, {}, [](const Invocation& c) -> Outcome {
    auto* visible = c.app.try_state<commands::VisibleTicketList>();
    if (visible == nullptr)
      return std::unexpected(
          std::string("state `visible` of command `get_extension_last_heartbeat` is not managed"));
    return Json(commands::get_extension_last_heartbeat(*visible));
  }));
  t.push_back(make_row<>("get_pending_oauth", A, {}, [](const Invocation& c) -> Outcome {
    auto* pending = c.app.try_state<commands::PendingOauth>();
    if (pending == nullptr)
      return std::unexpected(
          std::string("state `pending_oauth` of command `get_pending_oauth` is not managed"));
    return commands::get_pending_oauth(*pending);
  }));
  t.push_back(make_row<>("arm_sign_in", S, {},
                         [](const Invocation& c) -> Outcome { return server::arm_sign_in(c.app); }));
  // Tray.
  t.push_back(make_row<>("show_tray_popover", S, {}, [](const Invocation& c) -> Outcome {
    // The second argument stays empty: a call from the page has no value to give for it.
    // toggle_tray_popover below does the same.
    tray::show_tray_popover(c.app, std::nullopt);
    return Json(nullptr);
  }));
  t.push_back(make_row<>("hide_tray_popover", S, {}, [](const Invocation& c) -> Outcome {
    tray::hide_tray_popover(c.app);
    return Json(nullptr);
  }));
  t.push_back(make_row<>("toggle_tray_popover", S, {}, [](const Invocation& c) -> Outcome {
    tray::toggle_tray_popover(c.app, std::nullopt);
    return Json(nullptr);
  }));
  t.push_back(make_row<Bool>("set_tray_available", S, {"available"},
                             [](const Invocation& c, bool available) -> Outcome {
                               commands::set_tray_available(c.app, available);
                               return Json(nullptr);
                             }));
  return t;
}

// Runs one call's row; the one place where nothing a command throws gets past.
void run_guarded(const CommandRow& row, const Invocation& call, const Reply& reply) noexcept {
  try {
    // Errors that a command returns reach the page word for word through reply.err inside execute;
    // only exceptions are reduced to the general text below.
    row.execute(call, reply);
  } catch (const std::exception& e) {
    // The page learns only that the command failed; the details go to the report.
    report_caught_failure(fmt::format("command {}", row.name), e.what());
    reply.err(Json(fmt::format("command `{}` failed", row.name)));
  } catch (...) {
    // Something thrown that is not a std::exception carries no text to read, so a fixed one is
    // reported; the page gets the same answer as above.
    report_caught_failure(fmt::format("command {}", row.name), "unknown exception");
    reply.err(Json(fmt::format("command `{}` failed", row.name)));
  }
}

}  // namespace

// The function-local static is initialised once even when several threads ask at the same time.
// The rows are never changed or moved afterwards, so pointers from find_command stay valid until
// the process ends.
const std::vector<CommandRow>& command_table() {
  static const std::vector<CommandRow> table = build_table();
  return table;
}

// A plain scan for an exact match; were a name listed twice, the first row would win. Null means
// the command is unknown.
const CommandRow* find_command(std::string_view name) {
  for (const auto& row : command_table()) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

// False means no row was run and no reply was sent, so the caller still has to answer. True means
// the name is known and the reply is dealt with here, either already or later from the task.
bool invoke_handler(const Invocation& call, const Reply& reply) noexcept {
  const CommandRow* row = nullptr;
  try {
    row = find_command(call.command);
  } catch (...) {
    // Looking up the first command also builds the table, which can throw, for instance when
    // memory runs out. As this function is noexcept, that is answered like an unknown command.
    return false;
  }
  if (row == nullptr) return false;
  // Runs on the calling thread; the reply has been handled by the time true is returned.
  if (row->kind == CommandKind::sync) {
    run_guarded(*row, call, reply);
    return true;
  }
  // Covers only the copying of the call and the start of the task. What the command throws later
  // is caught by run_guarded inside the task.
  try {
    // The task keeps one copy of the call: a plain capture of `call` would be a
    // const member, copied again (its arguments too) when the task is moved.
    call.app.spawn([row, kept = Invocation(call), reply] { run_guarded(*row, kept, reply); });
  } catch (const std::exception& e) {
    // Unlike a failure inside a command, this tells the page the cause, for example "command
    // `stop_timer` could not start: ...". The result is still true, since the call has been
    // answered.
    reply.err(Json(fmt::format("command `{}` could not start: {}", row->name, e.what())));
  } catch (...) {
    reply.err(Json(fmt::format("command `{}` could not start", row->name)));
  }
  return true;
}

// Describes the table as data, in table order and with object keys in the order written here.
// get_recent_issues, for example, yields name "get_recent_issues", kind "sync", args ["limit"] and
// one entry in params with key "limit", type "u32" and optional true.
nlohmann::ordered_json command_table_json() {
  nlohmann::ordered_json commands = nlohmann::ordered_json::array();
  for (const auto& row : command_table()) {
    nlohmann::ordered_json keys = nlohmann::ordered_json::array();
    nlohmann::ordered_json params = nlohmann::ordered_json::array();
    for (const auto& arg : row.args) {
      keys.push_back(arg.key);
      // The JSON library reads a braced list as an object when each element is a pair that starts
      // with a string, so this appends one object with three fields.
      params.push_back({{"key", arg.key}, {"type", to_string(arg.type)}, {"optional", arg.optional}});
    }
    commands.push_back(
        {{"name", row.name}, {"kind", to_string(row.kind)}, {"args", keys}, {"params", params}});
  }
  return {{"commands", commands}};
}

}  // namespace quillo::shell
