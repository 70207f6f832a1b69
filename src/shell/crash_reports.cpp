/*
 * Turns failures and log records into Sentry events and posts them from a background thread.
 * init_crash_reports runs its setup once: it installs the log sink and the terminate handler, then
 * publishes a CrashReporter through g_reporter if an endpoint is configured. Each event goes
 * through capture, which adds the collected breadcrumbs, has build_envelope scrub and serialise
 * it, and queues the result for the worker. While g_reporter is null, events are dropped. Queued
 * envelopes exist only in memory, so code about to end the process has to flush first.
 */
#include "shell/crash_reports.h"

#include <curl/curl.h>
#include <cxxabi.h>
#include <execinfo.h>
#include <fmt/format.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>
#include <typeinfo>

#include "platform/json_parse.h"
#include "platform/thread_name.h"
#include "platform/utf8.h"

namespace quillo::shell {

namespace {

using Json = nlohmann::json;

// Accepts any letters and digits, not just hexadecimal ones, and refuses an empty key. Keys are
// later written unescaped into a header and a URL, so separators and line breaks must not get
// through. The unsigned char parameter matters: isalnum is undefined for negative values.
bool is_hex_or_alnum_key(std::string_view key) {
  return !key.empty() &&
         std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

double seconds_now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Gives 32 lower-case hex digits, two zero-padded 64-bit halves. The generator is shared by all
// threads and has no locking of its own, hence the mutex.
std::string random_event_id() {
  static std::mutex mutex;
  static std::mt19937_64 generator{std::random_device{}()};
  std::lock_guard lock(mutex);
  return fmt::format("{:016x}{:016x}", generator(), generator());
}

// Falls back to the name as given when it is not a mangled one. `name` must not be null.
std::string demangle(const char* name) {
  int status = 0;
  char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string result = (status == 0 && out != nullptr) ? out : name;
  std::free(out);  // NOLINT: __cxa_demangle hands out malloc'ed memory
  return result;
}

}  // namespace

// ---------------------------------------------------------------- DSN

std::string Dsn::envelope_url() const {
  // `path` is either empty or starts with a slash and ends without one, as parse_dsn leaves it, so
  // it joins on directly: host "h", path "/sub" and project 42 give "h/sub/api/42/envelope/" after
  // the scheme.
  return fmt::format("{}://{}{}/api/{}/envelope/", scheme, host, path, project_id);
}

std::string Dsn::text() const {
  std::string auth = secret_key.empty() ? public_key : public_key + ":" + secret_key;
  return fmt::format("{}://{}@{}{}/{}", scheme, auth, host, path, project_id);
}

// Splits the text from left to right and returns the first problem found. After the scheme,
// "abc:def@h:9000/sub/42" gives public key "abc", secret key "def", host "h:9000", path "/sub" and
// project id "42". Failure reasons for the keys, host and project id do not repeat the offending
// text.
std::expected<Dsn, std::string> parse_dsn(std::string_view text) {
  auto fail = [](std::string reason) { return std::unexpected(std::move(reason)); };
  Dsn dsn;
  auto scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return fail("missing scheme");
  dsn.scheme = std::string(text.substr(0, scheme_end));
  // The comparison is exact, so an upper-case scheme is refused.
  if (dsn.scheme != "https" && dsn.scheme != "http") return fail("unsupported scheme `" + dsn.scheme + "`");
  std::string_view rest = text.substr(scheme_end + 3);
  auto at = rest.find('@');
  if (at == std::string_view::npos) return fail("missing public key");
  std::string_view auth = rest.substr(0, at);
  rest = rest.substr(at + 1);
  auto colon = auth.find(':');
  // Without a colon the position is npos and substr takes the whole part as the public key.
  dsn.public_key = std::string(auth.substr(0, colon));
  if (colon != std::string_view::npos) dsn.secret_key = std::string(auth.substr(colon + 1));
  if (!is_hex_or_alnum_key(dsn.public_key)) return fail("invalid public key");
  // An empty secret after a colon is accepted and treated like no secret.
  if (!dsn.secret_key.empty() && !is_hex_or_alnum_key(dsn.secret_key)) return fail("invalid secret key");
  if (rest.find_first_of("?#") != std::string_view::npos) return fail("unexpected query or fragment");
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return fail("missing project id");
  dsn.host = std::string(rest.substr(0, slash));
  std::string_view path = rest.substr(slash);
  // The last slash separates the project id from the path. In "h/42" it is also the first one,
  // which leaves the path empty; a trailing slash as in "h/42/" leaves the project id empty and is
  // refused below.
  auto last = path.rfind('/');
  dsn.path = std::string(path.substr(0, last));
  dsn.project_id = std::string(path.substr(last + 1));
  while (!dsn.path.empty() && dsn.path.back() == '/') dsn.path.pop_back();
  if (dsn.host.empty()) return fail("empty host");
  // The colon and brackets admit a port and an IPv6 literal; the port itself is not checked.
  bool host_ok = std::all_of(dsn.host.begin(), dsn.host.end(), [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
  });
  if (!host_ok) return fail("invalid host");
  if (dsn.project_id.empty() || !std::all_of(dsn.project_id.begin(), dsn.project_id.end(),
                                             [](unsigned char c) { return std::isdigit(c) != 0; })) {
    return fail("invalid project id");
  }
  return dsn;
}

// ---------------------------------------------------------------- events

std::string to_string(EventLevel level) {
  switch (level) {
    case EventLevel::fatal:
      return "fatal";
    case EventLevel::error:
      return "error";
    case EventLevel::warning:
      return "warning";
    case EventLevel::info:
      return "info";
  }
  // Reached only by a value outside the enumeration; it also gives the function a return on every
  // path.
  return "error";
}

// Collects at most the 64 innermost addresses and leaves out the first `skip` of them, where index
// 0 is this function itself. With 10 addresses and a skip of 2, indexes 9 down to 2 give eight
// frames. A stack no deeper than `skip` gives an empty list.
std::vector<StackFrame> capture_stack(int skip) {
  void* addresses[64];
  int count = ::backtrace(addresses, 64);
  char** symbols = ::backtrace_symbols(addresses, count);
  std::vector<StackFrame> frames;
  for (int i = count - 1; i >= skip; --i) {  // outermost first
    StackFrame frame;
    frame.instruction_addr = fmt::format("{:#x}", reinterpret_cast<std::uintptr_t>(addresses[i]));
    // backtrace_symbols returns null when it runs out of memory; the frames then carry addresses
    // only.
    if (symbols != nullptr) {
      std::string symbol = symbols[i];
      // "binary(mangled+0x1f) [0x...]": keep the demangled function name.
      auto open = symbol.find('(');
      auto plus = symbol.find('+', open == std::string::npos ? 0 : open);
      // "app(_Z3foov+0x1f)" yields "_Z3foov" and so "foo()". In "app(+0x1f)" the plus follows the
      // bracket directly, there is no name to cut out, and the whole text is kept.
      if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
        frame.function = demangle(symbol.substr(open + 1, plus - open - 1).c_str());
      } else {
        frame.function = symbol;
      }
    }
    frames.push_back(std::move(frame));
  }
  std::free(symbols);  // NOLINT: backtrace_symbols hands out malloc'ed memory
  return frames;
}

// Produces three lines: the envelope header, the item header and the JSON payload. Messages,
// exception texts, function names and breadcrumb messages pass through scrub_secrets here, so a
// new free-text field needs the same call. The id appears in both header and payload and must be
// the same in both.
std::string build_envelope(const Dsn& dsn, const CrashEvent& event,
                           const std::vector<Breadcrumb>& breadcrumbs, std::string_view event_id,
                           double now) {
  Json payload = {
      {"event_id", event_id},
      {"timestamp", now},
      {"platform", "native"},
      {"level", to_string(event.level)},
      {"release", kRelease},
      {"environment", kEnvironment},
      {"sdk", {{"name", "quillo.crash-reports"}, {"version", kRelease}}},
  };
  if (!event.logger.empty()) payload["logger"] = event.logger;
  Json frames = Json::array();
  for (const auto& frame : event.stack) {
    frames.push_back(
        {{"function", scrub_secrets(frame.function)}, {"instruction_addr", frame.instruction_addr}});
  }
  if (event.message) payload["message"] = {{"formatted", scrub_secrets(*event.message)}};
  // One of the two fields is enough; the other gets a default. The stack goes under the exception
  // when there is one and under a thread entry otherwise, never under both.
  if (event.exception_type || event.exception_value) {
    Json exception = {
        {"type", scrub_secrets(event.exception_type.value_or("panic"))},
        {"value", scrub_secrets(event.exception_value.value_or(""))},
        {"mechanism", {{"type", "panic"}, {"handled", event.handled}}},
    };
    if (!frames.empty()) exception["stacktrace"] = {{"frames", frames}};
    payload["exception"] = {{"values", Json::array({exception})}};
  } else if (!frames.empty()) {
    payload["threads"] = {
        {"values", Json::array({{{"current", true}, {"stacktrace", {{"frames", frames}}}}})}};
  }
  if (!breadcrumbs.empty()) {
    Json values = Json::array();
    for (const auto& crumb : breadcrumbs) {
      values.push_back({{"timestamp", crumb.timestamp},
                        {"level", to_string(crumb.level)},
                        {"category", crumb.category},
                        {"message", scrub_secrets(crumb.message)}});
    }
    payload["breadcrumbs"] = {{"values", values}};
  }
  // By default dump throws on invalid UTF-8. Log and exception texts can hold any bytes, so bad
  // ones are replaced and the event still goes out.
  std::string body = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  Json header = {{"event_id", event_id}, {"dsn", dsn.text()}, {"sent_at", now}};
  // The length counts the bytes of the serialised body, so the body is dumped first and must be
  // appended unchanged.
  Json item = {{"type", "event"}, {"length", body.size()}, {"content_type", "application/json"}};
  return platform::json_text(header) + "\n" + platform::json_text(item) + "\n" + body + "\n";
}

// ---------------------------------------------------------------- client

struct CrashReporter::Impl {
  // Guards every other field except `worker`.
  std::mutex mutex;
  // Signals the worker that an envelope was queued or that it should stop.
  std::condition_variable wake;
  // Signals flush after each sending attempt.
  std::condition_variable idle;
  std::deque<std::string> queue;  // ready envelopes
  std::deque<Breadcrumb> breadcrumbs;
  // True while an envelope has left the queue but is still being posted; without it flush would
  // see an empty queue and return too early.
  bool sending = false;
  // Once set, capture drops new events and the worker ends when the queue is empty.
  bool stop = false;
  std::thread worker;
};

namespace {

// Claims the whole response as consumed. Any smaller count would make curl abort the transfer, and
// without a callback curl would print the response to standard output.
std::size_t discard_body(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// Posts one envelope and blocks until it is done, so it runs on the worker with the lock released.
// The outcome is not reported back and nothing is retried.
void send_envelope(const Dsn& dsn, const std::string& envelope) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return;
  std::string url = dsn.envelope_url();
  std::string auth = fmt::format(
      "X-Sentry-Auth: Sentry sentry_version=7, sentry_client=quillo/{}, sentry_key={}{}", kRelease,
      dsn.public_key, dsn.secret_key.empty() ? "" : ", sentry_secret=" + dsn.secret_key);
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: application/x-sentry-envelope");
  headers = curl_slist_append(headers, auth.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // curl does not copy this buffer, so the envelope has to outlive the perform call. The explicit
  // size on the next line keeps curl from measuring it as a C string.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, envelope.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(envelope.size()));
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect is not followed, so the keys and the event go to the configured host only.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
  // Covers the whole transfer, including the 5 seconds allowed for connecting, and so bounds how
  // long the destructor waits for a running send.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
  // Keeps curl from using signals for timeouts, which does not suit a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
  curl_easy_perform(curl);  // delivery failures are dropped by design
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
}

}  // namespace

// curl's global set-up comes before the thread that uses it. The worker holds a plain pointer to
// the Impl and its own copy of the DSN; the pointer stays valid because the destructor joins the
// thread before the Impl is released.
CrashReporter::CrashReporter(Dsn dsn) : dsn_(std::move(dsn)), impl_(std::make_unique<Impl>()) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  impl_->worker = std::thread([impl = impl_.get(), dsn = dsn_] {
    platform::set_current_thread_name("crash-sender");
    std::unique_lock lock(impl->mutex);
    for (;;) {
      impl->wake.wait(lock, [impl] { return impl->stop || !impl->queue.empty(); });
      // The wait ends with an empty queue only when `stop` is set, so what is still queued at that
      // point gets sent first.
      if (impl->queue.empty()) break;  // stopping with nothing left
      std::string envelope = std::move(impl->queue.front());
      impl->queue.pop_front();
      impl->sending = true;
      // Sending can take seconds; with the lock held, each thread that logs or captures would wait
      // for the network.
      lock.unlock();
      send_envelope(dsn, envelope);
      lock.lock();
      impl->sending = false;
      impl->idle.notify_all();
    }
    impl->idle.notify_all();
  });
}

// Discards envelopes not yet started and waits for the one in progress. Whoever wants the queue
// delivered calls flush before this.
CrashReporter::~CrashReporter() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stop = true;
    impl_->queue.clear();
  }
  impl_->wake.notify_all();
  if (impl_->worker.joinable()) impl_->worker.join();
}

// Takes the lock twice, so that scrubbing and serialising happen outside it. Breadcrumbs go to
// whichever event arrives first; a second capture right after it carries only those added in
// between.
void CrashReporter::capture(CrashEvent event) {
  std::vector<Breadcrumb> crumbs;
  {
    std::lock_guard lock(impl_->mutex);
    crumbs.assign(impl_->breadcrumbs.begin(), impl_->breadcrumbs.end());
    impl_->breadcrumbs.clear();  // attached to this event only
  }
  std::string envelope = build_envelope(dsn_, event, crumbs, random_event_id(), seconds_now());
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stop) return;
    impl_->queue.push_back(std::move(envelope));
  }
  impl_->wake.notify_one();
}

void CrashReporter::capture_message(std::string_view text, EventLevel level, std::string_view logger) {
  CrashEvent event;
  event.level = level;
  event.message = std::string(text);
  event.logger = std::string(logger);
  // Skips capture_stack and this function, so the stack ends at the caller.
  event.stack = capture_stack(2);
  capture(std::move(event));
}

// Keeps the newest kMaxBreadcrumbs entries; the oldest give way.
void CrashReporter::add_breadcrumb(Breadcrumb crumb) {
  std::lock_guard lock(impl_->mutex);
  impl_->breadcrumbs.push_back(std::move(crumb));
  while (impl_->breadcrumbs.size() > kMaxBreadcrumbs) impl_->breadcrumbs.pop_front();
}

// Returns true once the queue is empty and no send is running, false when the timeout passes
// first. True means each envelope was attempted, not that it was delivered.
bool CrashReporter::flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  return impl_->idle.wait_for(lock, timeout, [this] { return impl_->queue.empty() && !impl_->sending; });
}

// ---------------------------------------------------------------- process-wide set-up

namespace {

// Null while reporting is off. It is set at most once and never reset, so a pointer loaded from it
// stays usable.
std::atomic<CrashReporter*> g_reporter{nullptr};
std::once_flag g_init_once;
// Written only inside the once-guard and read only after it, which is why it needs no lock.
std::expected<CrashReporting, std::string> g_init_result = CrashReporting::off;

// Error records become events, warning and info records breadcrumbs; the rest is dropped.
class CrashReportSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit CrashReportSink(LogFilter filter) : filter_(std::move(filter)) {}

 protected:
  // base_sink calls this with its non-recursive mutex held, so nothing reached from here may log
  // through the same logger, or the thread would block itself.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    LogLevel level = from_spdlog(msg.level);
    std::string_view logger(msg.logger_name.data(), msg.logger_name.size());
    if (!filter_.enabled(logger, level)) return;
    CrashReporter* reporter = g_reporter.load();
    if (reporter == nullptr) return;
    std::string text(msg.payload.data(), msg.payload.size());
    if (level >= LogLevel::error) {
      reporter->capture_message(text, EventLevel::error, logger);
    } else if (level >= LogLevel::info) {
      reporter->add_breadcrumb({seconds_now(),
                                level == LogLevel::warn ? EventLevel::warning : EventLevel::info,
                                std::string(logger), std::move(text)});
    }
  }
  // Nothing is buffered in the sink, and flushing the logger does not wait for delivery;
  // CrashReporter::flush does.
  void flush_() override {}

 private:
  static LogLevel from_spdlog(spdlog::level::level_enum level) {
    switch (level) {
      case spdlog::level::trace:
        return LogLevel::trace;
      case spdlog::level::debug:
        return LogLevel::debug;
      case spdlog::level::info:
        return LogLevel::info;
      case spdlog::level::warn:
        return LogLevel::warn;
      case spdlog::level::err:
      case spdlog::level::critical:
        return LogLevel::error;
      default:
        return LogLevel::off;
    }
  }
  LogFilter filter_;
};

spdlog::level::level_enum to_spdlog(LogLevel level) {
  switch (level) {
    case LogLevel::trace:
      return spdlog::level::trace;
    case LogLevel::debug:
      return spdlog::level::debug;
    case LogLevel::info:
      return spdlog::level::info;
    case LogLevel::warn:
      return spdlog::level::warn;
    case LogLevel::error:
      return spdlog::level::err;
    case LogLevel::off:
      return spdlog::level::off;
  }
  return spdlog::level::warn;
}

// Ends the process on an uncaught exception: one scrubbed line on standard
// error (never the runtime's own message, which would print the text as is),
// then, with reporting on, the event and a wait of up to 2 s for its delivery.
void report_uncaught_exception() {
  CrashEvent event;
  event.level = EventLevel::fatal;
  event.handled = false;
  event.stack = capture_stack(2);
  // The exception is still current inside a terminate handler. Its type comes from the C++ runtime
  // and may be null for an exception of another language; its text can only be reached by throwing
  // it again and catching it.
  if (auto current = std::current_exception()) {
    std::type_info* type = abi::__cxa_current_exception_type();
    event.exception_type = type != nullptr ? demangle(type->name()) : "exception";
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      event.exception_value = e.what();
    } catch (...) {
      event.exception_value = "unknown exception";
    }
  } else {
    // Happens without an exception in flight, for instance when a std::thread is destroyed while
    // still joinable.
    event.exception_type = "terminate";
    event.exception_value = "std::terminate called without an active exception";
  }
  diag_line(fmt::format("quillo: panic: {}: {}", *event.exception_type, *event.exception_value));
  if (CrashReporter* reporter = g_reporter.load()) {
    reporter->capture(std::move(event));
    // abort runs no destructors and ends the worker too, so the event has to go out before it.
    reporter->flush(kPanicFlushWait);
  }
  std::abort();
}

void install_logger(const LogFilter& filter) {
  // The once-guard of init_crash_reports runs this at most once; a logger named
  // "quillo" that someone else registered first stays.
  if (spdlog::get("quillo") != nullptr) return;
  auto logger = std::make_shared<spdlog::logger>("quillo", std::make_shared<CrashReportSink>(filter));
  // Set to the most verbose level any filter rule lets through, so that spdlog drops the rest
  // early. The sink then decides per logger name.
  logger->set_level(to_spdlog(filter.most_verbose()));
  spdlog::set_default_logger(std::move(logger));
}

// The logger and the terminate handler come first on purpose: an uncaught exception still gets its
// scrubbed line when reporting is off or the DSN is malformed.
std::expected<CrashReporting, std::string> init_once(const CrashSettings& settings) {
  LogFilter filter;
  if (auto text = settings.env(kLogFilterVar)) {
    // A filter text that does not parse leaves the default filter in force.
    if (auto parsed = parse_log_filter(*text)) filter = *parsed;
  }
  install_logger(filter);
  std::set_terminate(report_uncaught_exception);

  std::string endpoint;
  auto value = settings.env("SENTRY_DSN");
  if (value && !platform::is_valid_utf8(*value)) value.reset();  // counts as unset
  if (value) {
    // A variable set to nothing turns reporting off and does not fall back to the built-in
    // endpoint; only an unset or non-UTF-8 one does.
    if (value->empty()) return CrashReporting::off;
    endpoint = *value;
  } else {
    endpoint = settings.builtin_dsn;
    if (endpoint.empty()) return CrashReporting::off;  // a build without an endpoint
  }
  auto dsn = parse_dsn(endpoint);
  if (!dsn) return std::unexpected("invalid value for DSN: " + dsn.error());
  // Never released: the client lives until the process ends.
  g_reporter.store(new CrashReporter(std::move(*dsn)));
  return CrashReporting::on;
}

}  // namespace

// Later calls ignore their settings and return the first outcome. If the first set-up throws, the
// guard stays open and the next call tries again.
std::expected<CrashReporting, std::string> init_crash_reports(const CrashSettings& settings) {
  std::call_once(g_init_once, [&] { g_init_result = init_once(settings); });
  return g_init_result;
}

CrashReporter* active_crash_reporter() { return g_reporter.load(); }

void capture_crash_message(std::string_view text, EventLevel level) {
  if (CrashReporter* reporter = g_reporter.load()) reporter->capture_message(text, level);
}

// `where` takes the place of the exception type and `what` that of its value, so events are
// labelled by the place that caught them. Without a reporter the call does nothing.
void capture_caught_exception(std::string_view where, std::string_view what) {
  CrashReporter* reporter = g_reporter.load();
  if (reporter == nullptr) return;
  CrashEvent event;
  event.level = EventLevel::error;
  event.exception_type = std::string(where);
  event.exception_value = std::string(what);
  event.handled = true;
  event.stack = capture_stack(2);
  reporter->capture(std::move(event));
}

// Writes the line before capturing, so the failure is visible even with reporting off. Being
// noexcept, it would end the process if formatting or capturing threw, hence the catch-all.
void report_caught_failure(std::string_view where, std::string_view what) noexcept {
  try {
    diag_line(fmt::format("{} ended with an error: {}", where, what));
    capture_caught_exception(where, what);
  } catch (...) {
    // Reporting must never take the failing entry point down with it.
  }
}

// Blocks for up to kPanicFlushWait, because the start is failing and the process may end before
// the worker has sent anything.
void capture_startup_panic(std::string_view message) {
  CrashReporter* reporter = g_reporter.load();
  if (reporter == nullptr) return;
  CrashEvent event;
  event.level = EventLevel::fatal;
  event.exception_type = "panic";
  event.exception_value = std::string(message);
  event.handled = false;
  event.stack = capture_stack(2);
  reporter->capture(std::move(event));
  reporter->flush(kPanicFlushWait);
}

}  // namespace quillo::shell
