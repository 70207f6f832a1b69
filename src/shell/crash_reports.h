#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/folders.h"
#include "shell/log_filter.h"

namespace quillo::shell {

// A crash-report endpoint in the layout {scheme}://{public_key}[:{secret}]@{host}[:{port}]{/path}/{project}.
struct Dsn {
  std::string scheme;  // "http" or "https"
  std::string public_key;
  std::string secret_key;  // usually empty
  std::string host;        // host with an optional ":port"
  std::string path;        // "" or "/prefix"
  std::string project_id;  // digits

  // Where envelopes are posted: {scheme}://{host}{path}/api/{project}/envelope/.
  std::string envelope_url() const;
  // The DSN text as given (for the envelope header).
  std::string text() const;
};

// The parsed DSN, or why the text is not one.
std::expected<Dsn, std::string> parse_dsn(std::string_view text);

// The one scrubber and the diagnostic line live in the platform base, so that
// every layer prints through them.
using platform::diag_line;
using platform::scrub_secrets;

inline constexpr std::string_view kRelease = "1.0.9";
inline constexpr std::string_view kEnvironment = "production";
inline constexpr std::size_t kMaxBreadcrumbs = 100;
inline constexpr std::chrono::milliseconds kPanicFlushWait{2000};

enum class EventLevel { fatal, error, warning, info };
std::string to_string(EventLevel level);

struct Breadcrumb {
  double timestamp = 0;  // seconds since 1970
  EventLevel level = EventLevel::info;
  std::string category;
  std::string message;
};

struct StackFrame {
  std::string function;
  std::string instruction_addr;
};

// The calling thread's stack, innermost frame last; `skip` leaves out the
// innermost frames (the capturing code itself).
std::vector<StackFrame> capture_stack(int skip = 1);

// One event as it is sent. Texts are scrubbed when the envelope is built.
struct CrashEvent {
  EventLevel level = EventLevel::error;
  std::optional<std::string> message;         // message events
  std::optional<std::string> exception_type;  // panic events
  std::optional<std::string> exception_value;
  std::string logger;
  std::vector<StackFrame> stack;
  bool handled = true;
};

// The envelope of one event: header line, item header line, event payload.
// `event_id` is 32 lower-case hex digits; `now` in seconds since 1970.
std::string build_envelope(const Dsn& dsn, const CrashEvent& event,
                           const std::vector<Breadcrumb>& breadcrumbs, std::string_view event_id, double now);

// The crash-report client: queues events and sends them from its own worker
// thread, so capturing never waits for the network. Delivery failures are
// dropped silently. Thread-safe.
class CrashReporter {
 public:
  explicit CrashReporter(Dsn dsn);
  ~CrashReporter();
  CrashReporter(const CrashReporter&) = delete;
  CrashReporter& operator=(const CrashReporter&) = delete;

  const Dsn& dsn() const { return dsn_; }

  void capture(CrashEvent event);
  void capture_message(std::string_view text, EventLevel level, std::string_view logger = {});
  void add_breadcrumb(Breadcrumb crumb);
  // Waits until the queue is empty and the last send finished, or the time is up.
  bool flush(std::chrono::milliseconds timeout);

 private:
  struct Impl;
  Dsn dsn_;
  std::unique_ptr<Impl> impl_;
};

// Settings of init_crash_reports.
struct CrashSettings {
  platform::EnvLookup env = platform::process_env();
  // The endpoint used when SENTRY_DSN is unset; empty: reporting off.
  std::string builtin_dsn;
};

enum class CrashReporting { off, on };

// Installs the log filter, the structured logger and the handler of uncaught
// exceptions (a scrubbed line on standard error), then, unless SENTRY_DSN turns
// it off, the crash-report client, which that handler feeds (waiting up to 2 s
// for delivery). Runs once per process; later
// calls answer what the first one did. An invalid DSN answers
// "invalid value for DSN: {reason}".
std::expected<CrashReporting, std::string> init_crash_reports(const CrashSettings& settings = {});

// The active client, or null when reporting is off or not set up.
CrashReporter* active_crash_reporter();

// Sends a message event through the active client; nothing when there is none.
void capture_crash_message(std::string_view text, EventLevel level = EventLevel::error);

// Reports an exception that a command or task boundary caught (the process goes on).
void capture_caught_exception(std::string_view where, std::string_view what);

// A failure that an entry point of the runtime caught (a task, an event-loop
// task, a bridge call): one scrubbed line on standard error and, with
// reporting on, an event. Never throws.
void report_caught_failure(std::string_view where, std::string_view what) noexcept;

// Reports a fatal start-up failure as a panic event and waits up to 2 s for delivery.
void capture_startup_panic(std::string_view message);

}  // namespace quillo::shell
