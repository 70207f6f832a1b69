#include "server/local_api.h"

#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>

#include "cache/cache.h"
#include "commands/jira_access.h"
#include "commands/kept_drafts.h"
#include "commands/timer_commands.h"
#include "jira/jira.h"
#include "platform/text.h"
#include "server/json_body.h"
#include "server/report_lane.h"
#include "server/sign_in_routes.h"
#include "server/ticket_reports.h"
#include "timer/timer_state.h"

namespace quillo::server {

using nlohmann::json;

namespace {

// The origin (scheme://host[:port], lower case) of a configured Jira site.
std::optional<std::string> site_origin(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  auto host_end = url.find_first_of("/?#", scheme_end + 3);
  std::string origin = platform::ascii_lower(url.substr(0, host_end));
  if (origin.size() <= scheme_end + 3) return std::nullopt;
  return origin;
}

}  // namespace

struct LocalApi::Impl {
  platform::App app;
  LocalApiOptions options;
  std::unique_ptr<HttpServer> server;
  std::uint16_t port = 0;

  std::shared_ptr<TicketReports> tickets;

  ReportLane reports;

  Impl(const platform::App& a, LocalApiOptions o)
      : app(a),
        options(std::move(o)),
        tickets(std::make_shared<TicketReports>(a, options.max_ticket_fetches)) {}

  // --- origins -------------------------------------------------------------

  bool is_own_origin(std::string_view origin) const {
    return origin == fmt::format("http://127.0.0.1:{}", port) ||
           origin == fmt::format("http://localhost:{}", port);
  }

  bool is_jira_site(std::string_view origin) const {
    auto config = jira::load_jira_config();
    if (!config) return false;
    auto site = site_origin(config->jira_base_url);
    return site && *site == origin;
  }

  // An origin whose page may read the answers: an allowed extension or the
  // configured Jira site (the extension's content scripts).
  bool is_accepted_origin(const HttpRequest& request) const {
    if (is_extension_origin(request, options)) return true;
    const std::string* origin = request.header("Origin");
    return origin && platform::is_printable_ascii(*origin) && is_jira_site(*origin);
  }

  // --- routes ---------------------------------------------------------------

  // Who may call a route.
  enum class Callers {
    readers,          // an accepted origin, or a caller that is no web page (no Origin)
    content_scripts,  // an accepted origin: the extension, or the configured Jira site where its
                      // content scripts run
    extension,        // an allowed extension's background page
    own_page,         // a page of this API's own origin (the sign-in tab's relay page)
    navigation,       // a top-level navigation from the sign-in provider: the relay value guards it
  };
  // Where a route is answered: on the server's handler thread, or in arrival
  // order on the report lane.
  enum class Lane { handler, reports };

  struct Route {
    std::string_view path;
    std::string_view method;
    Callers callers;
    Lane lane;
    HttpResponse (Impl::*answer)(const HttpRequest&);
  };

  // Every route, read by the screen (origins, preflights, 404 and 405) and by
  // the dispatch.
  static const Route* find_route(std::string_view path) {
    static constexpr Route routes[] = {
        {"/status", "GET", Callers::readers, Lane::handler, &Impl::status},
        {"/jira-host", "GET", Callers::readers, Lane::handler, &Impl::jira_host},
        {"/timer-state", "GET", Callers::readers, Lane::handler, &Impl::timer_state},
        {"/visible-tickets", "POST", Callers::extension, Lane::reports, &Impl::visible_tickets},
        {"/active-ticket", "POST", Callers::content_scripts, Lane::reports, &Impl::active_ticket},
        {"/start-timer", "POST", Callers::extension, Lane::handler, &Impl::start_timer},
        {"/stop-timer", "POST", Callers::extension, Lane::handler, &Impl::stop_timer},
        {"/auth/callback", "GET", Callers::navigation, Lane::handler, &Impl::auth_callback},
        {"/auth/token", "POST", Callers::own_page, Lane::handler, &Impl::auth_token},
        {"/auth/pending", "GET", Callers::extension, Lane::handler, &Impl::auth_pending},
    };
    for (const auto& route : routes)
      if (route.path == path) return &route;
    return nullptr;
  }

  // Whether a present Origin is one the route serves at all; a page of any
  // other origin learns nothing, not even which routes exist.
  bool serves_origin(const Route* route, const HttpRequest& request, const std::string& origin) const {
    if (!route) return is_accepted_origin(request);
    switch (route->callers) {
      case Callers::own_page:
        return is_own_origin(origin);
      case Callers::navigation:
        return true;
      default:
        return is_accepted_origin(request);
    }
  }

  // Whether the route answers this caller.
  bool admits(const Route& route, const HttpRequest& request) const {
    const std::string* origin = request.header("Origin");
    switch (route.callers) {
      case Callers::readers:
        return !origin || is_accepted_origin(request);
      case Callers::content_scripts:
        return is_accepted_origin(request);
      case Callers::extension:
        return is_extension_origin(request, options);
      case Callers::own_page:
        return origin && is_own_origin(*origin);
      case Callers::navigation:
        return true;
    }
    return false;
  }

  bool host_is_served(const HttpRequest& request) const {
    const std::string* host = request.header("Host");
    if (!host) return false;
    std::string h = platform::ascii_lower(*host);
    return h == fmt::format("127.0.0.1:{}", port) || h == fmt::format("localhost:{}", port);
  }

  void decorate(const HttpRequest& request, HttpResponse& res) const {
    res.set_header("Vary", "Origin");
    if (request.header("Origin") && is_accepted_origin(request))
      res.set_header("Access-Control-Allow-Origin", *request.header("Origin"));
  }

  // --- before the body ------------------------------------------------------

  std::optional<HttpResponse> screen(const HttpRequest& request) const {
    auto refuse = [&](HttpResponse res) {
      decorate(request, res);
      return std::optional<HttpResponse>(std::move(res));
    };
    if (!host_is_served(request)) return bare(403);
    const Route* route = find_route(request.path);
    const std::string* origin = request.header("Origin");
    if (origin && !serves_origin(route, request, *origin)) return bare(403);
    if (!route) return refuse(bare(404));
    if (request.method == "OPTIONS" && request.header("Access-Control-Request-Method")) {
      // The preflight says what the route itself would do with this origin; a
      // navigation is never preflighted.
      if (origin && (route->callers == Callers::navigation || !admits(*route, request))) return bare(403);
      HttpResponse res;
      if (origin) {
        res.set_header("Access-Control-Allow-Methods", "GET,POST");
        res.set_header("Access-Control-Allow-Headers", "*");
      }
      return refuse(std::move(res));
    }
    if (request.method != route->method) {
      HttpResponse res = bare(405);
      res.set_header("Allow", std::string(route->method));
      return refuse(std::move(res));
    }
    // A caller the route does not answer is refused here, before a body that
    // would be refused anyway is read and held.
    if (!admits(*route, request)) return refuse(bare(403));
    return std::nullopt;
  }

  // --- handlers ---------------------------------------------------------------

  HttpResponse handle(HttpRequest& request) {
    HttpResponse res = route(request);
    if (res.deferred) {
      // The later answer gets the same headers; only the Origin is needed.
      HttpRequest origin_only;
      if (const std::string* origin = request.header("Origin"))
        origin_only.headers.emplace_back("Origin", *origin);
      std::weak_ptr<Impl> weak = self;
      res.deferred = [weak, start = std::move(res.deferred),
                      origin_only = std::move(origin_only)](DeferredReply reply) {
        start([weak, origin_only, reply = std::move(reply)](HttpResponse answer) {
          if (auto impl = weak.lock()) impl->decorate(origin_only, answer);
          reply(std::move(answer));
        });
      };
      return res;
    }
    decorate(request, res);
    return res;
  }

  // The route's answer, for a request the screen let through.
  HttpResponse route(HttpRequest& request) {
    const Route* route = find_route(request.path);
    if (!route) return bare(404);
    if (route->lane == Lane::reports) return on_report_lane(request, route->answer);
    return (this->*route->answer)(request);
  }

  // Answers later, from the report lane, with what `work` answers for the
  // request; the handler thread goes back to the other routes at once.
  HttpResponse on_report_lane(HttpRequest& request, HttpResponse (Impl::*work)(const HttpRequest&)) {
    auto own = std::make_shared<HttpRequest>();
    own->method = request.method;
    own->path = request.path;
    own->headers = request.headers;
    own->body = std::move(request.body);
    HttpResponse later;
    std::weak_ptr<Impl> weak = self;
    later.deferred = [weak, own, work](DeferredReply reply) {
      auto impl = weak.lock();
      if (!impl) return reply(bare(503));
      impl->reports.post([weak, own, work, reply = std::move(reply)] {
        auto live = weak.lock();
        if (!live) return reply(bare(503));
        reply(((*live).*work)(*own));
      });
    };
    return later;
  }

  timer::TimerStateView timer_view() {
    auto& timer = app.state<timer::TimerState>();
    std::lock_guard lock(timer.mutex);
    return timer::clone_timer_state(timer.current);
  }

  HttpResponse status(const HttpRequest&) { return json_reply(json{{"running", timer_view().is_running}}); }

  HttpResponse jira_host(const HttpRequest&) {
    auto config = jira::load_jira_config();
    return json_reply(json{{"baseUrl", config ? json(config->jira_base_url) : json(nullptr)}});
  }

  HttpResponse timer_state(const HttpRequest&) {
    auto view = timer_view();
    auto opt = [](const auto& v) { return v ? json(*v) : json(nullptr); };
    return json_reply(json{{"isRunning", view.is_running},
                           {"issueId", opt(view.issue_id)},
                           {"issueKey", opt(view.issue_key)},
                           {"startedAt", opt(view.started_at)}});
  }

  HttpResponse visible_tickets(const HttpRequest& request) { return tickets->visible_tickets(request); }
  HttpResponse active_ticket(const HttpRequest& request) { return tickets->active_ticket(request); }

  HttpResponse start_timer(const HttpRequest& request) {
    auto payload = read_start_timer(request);
    if (!payload) return payload.error();
    std::string key(trim_spaces(payload->issue_key));
    if (key.empty()) return bare(400);

    auto cached = cache::get_issue_by_key(app.state<cache::Database>(), key);
    if (cached && *cached) return start_cached(key, (*cached)->issue_id);
    if (!commands::jira_client_for(app)) return bare(404);  // nothing to ask, nothing to wait for
    // Jira may take up to its timeout to answer: the fetch runs on the
    // runtime, and the handler thread goes back to the other routes.
    HttpResponse later;
    std::weak_ptr<Impl> weak = self;
    later.deferred = [weak, key = std::move(key)](DeferredReply reply) {
      auto impl = weak.lock();
      if (!impl) return reply(bare(503));
      impl->app.spawn([weak, key, reply = std::move(reply)] {
        auto live = weak.lock();
        if (!live) return reply(bare(503));
        auto fetched = fetch_and_cache(live->app, key, nullptr);
        reply(fetched ? live->start_cached(key, fetched->id) : bare(404));
      });
    };
    return later;
  }

  // A timer already running on the issue keeps running; another one is stopped
  // with save first, its draft kept, all under the timer's one lock.
  HttpResponse start_cached(const std::string& key, const std::string& id) {
    auto started = commands::start_timer_core(app, key, id, std::nullopt, std::nullopt);
    if (!started) {
      log_line(fmt::format("start_timer failed: {}", started.error()));
      return bare(500);
    }
    return bare(200);
  }

  HttpResponse stop_timer(const HttpRequest&) {
    if (auto stopped = commands::stop_timer_keeping_draft(app); !stopped) {
      log_line(fmt::format("stop_timer failed: {}", stopped.error()));
      return bare(500);
    }
    return bare(200);
  }

  // --- sign-in relay ------------------------------------------------------------

  HttpResponse auth_callback(const HttpRequest& request) { return answer_auth_callback(app, request); }
  HttpResponse auth_token(const HttpRequest& request) { return answer_auth_token(app, request); }
  HttpResponse auth_pending(const HttpRequest& request) { return answer_auth_pending(app, request); }

  std::weak_ptr<Impl> self;
};

LocalApi::LocalApi(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

LocalApi::~LocalApi() { stop(); }

std::expected<std::unique_ptr<LocalApi>, std::string> LocalApi::start(const platform::App& app,
                                                                      LocalApiOptions options) {
  auto impl = std::make_shared<Impl>(app, std::move(options));
  impl->self = impl;
  Impl* raw = impl.get();
  impl->server = std::make_unique<HttpServer>(
      impl->options.limits, [raw](const HttpRequest& r) { return raw->screen(r); },
      [raw](HttpRequest& r) { return raw->handle(r); });
  impl->port = impl->options.port;
  auto bound = impl->server->listen("127.0.0.1", impl->options.port);
  if (!bound)
    return std::unexpected(fmt::format("failed to bind port {}: {}", impl->options.port, bound.error()));
  impl->port = *bound;
  return std::unique_ptr<LocalApi>(new LocalApi(std::move(impl)));
}

std::unique_ptr<LocalApi> LocalApi::unbound(const platform::App& app, LocalApiOptions options) {
  auto impl = std::make_shared<Impl>(app, std::move(options));
  impl->self = impl;
  impl->port = impl->options.port;
  return std::unique_ptr<LocalApi>(new LocalApi(std::move(impl)));
}

void LocalApi::answer(HttpRequest request, const DeferredReply& reply) {
  if (auto refused = impl_->screen(request)) return reply(std::move(*refused));
  HttpResponse res = impl_->handle(request);
  if (!res.deferred) return reply(std::move(res));
  // As from the server: a reply dropped unsent answers 503.
  struct Once {
    DeferredReply reply;
    std::atomic<bool> sent{false};
    ~Once() {
      if (!sent.exchange(true)) reply(text_answer(503, "Service unavailable"));
    }
  };
  auto once = std::make_shared<Once>(reply);
  auto start = std::move(res.deferred);
  start([once](HttpResponse answer) {
    if (!once->sent.exchange(true)) once->reply(std::move(answer));
  });
}

std::uint16_t LocalApi::port() const { return impl_->port; }

void LocalApi::stop() {
  if (!impl_) return;
  if (impl_->server) impl_->server->stop();
  // Reports still queued are answered first; afterwards no task holds the API.
  impl_->reports.stop();
}

}  // namespace quillo::server
