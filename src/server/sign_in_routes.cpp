/*
 * Answers the browser's side of a sign-in and hands the result to the front end. The callback
 * route either finishes with a code or an error, or serves a page whose script posts to the token
 * route; each of these endings spends the relay value. A successful result is stored in
 * PendingOauth and announced by repeated events, and the pending route takes it from that same
 * store.
 */
#include "server/sign_in_routes.h"

#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "commands/states.h"
#include "platform/core_events.h"
#include "platform/utf8.h"
#include "server/json_body.h"
#include "server/sign_in.h"

namespace quillo::server {

using json = nlohmann::json;

namespace {

HttpResponse html_reply(std::string page, int status = 200) {
  HttpResponse res;
  res.status = status;
  res.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
  res.body = std::move(page);
  return res;
}

// Registers the state before reading it, so a route may run first. It relies on manage leaving an
// existing instance in place, since armed values live in that object.
SignInArming& arming(const platform::App& app) {
  app.manage(std::make_shared<SignInArming>());
  return app.state<SignInArming>();
}

// Failures here are only logged: the sign-in result is already stored and must still be announced.
void bring_main_forward(const platform::App& app, std::string_view route) {
  auto main = app.window("main");
  if (!main) {
    sso_line(fmt::format("{} WARNING: main window not found", route));
    return;
  }
  auto visible = main->is_visible();
  sso_line(
      fmt::format("{} main window — was_visible={}, calling show()+set_focus()", route, visible && *visible));
  bool shown = main->show().has_value();
  bool focused = main->set_focus().has_value();
  sso_line(fmt::format("{} show()={} set_focus()={}", route, shown, focused));
}

// The payload is stored before the first event, so a listener that reacts by asking for it finds
// it.
void store_and_announce(const platform::App& app, std::string_view route, const json& payload,
                        std::string_view label) {
  {
    auto& pending = app.state<commands::PendingOauth>();
    std::lock_guard lock(pending.mutex);
    pending.payload = payload;
  }
  if (route == "/auth/token") sso_line("/auth/token payload stored in pending_oauth mutex");
  bring_main_forward(app, route);
  bool ok = app.emit(platform::events::kOauthCallback, payload).has_value();
  sso_line(fmt::format("{} instant emit oauth-callback: {}", route, ok));
  // The background task outlives this call, so it owns copies of the app handle, the payload and
  // the label, which arrives as a view.
  platform::App handle = app;
  app.spawn([handle, payload, label = std::string(label)] {
    // Twenty repeats, 500 ms apart, reach a listener that registers within about ten seconds. They
    // continue after the payload is taken, so listeners must accept duplicates. Three of them are
    // logged.
    for (int n = 0; n < 20; ++n) {
      handle.sleeper().sleep_ms(500);
      bool sent = handle.emit(platform::events::kOauthCallback, payload).has_value();
      if (n == 0 || n == 5 || n == 19)
        sso_line(fmt::format("re-emit oauth-callback ({}) #{}: {}", label, n, sent));
    }
  });
}

}  // namespace

HttpResponse answer_auth_callback(const platform::App& app, const HttpRequest& request) {
  auto form = read_form(request.query, {"code", "error", "error_description", "relay"});
  if (!form || !form_is_utf8(request.query)) return text_answer(400, "Failed to deserialize query string");
  // The fields come back in the order of the names passed to read_form; changing that list means
  // changing these indexes.
  const auto& code = (*form)[0];
  const auto& error = (*form)[1];
  const auto& description = (*form)[2];
  const auto& relay = (*form)[3];
  sso_line(fmt::format("GET /auth/callback hit; code={} error={}", presence(code), error.value_or("none")));
  // Only looks at the value without spending it, because the relay page served at the end must
  // send the same value to /auth/token.
  if (!relay || !arming(app).is_live(*relay, app.now_ms())) return html_reply(not_started_page(), 403);
  if (error) {
    // The value is checked again by taking it: another request may have spent it since is_live. An
    // error is handled before a code, so it wins when both are given.
    if (!arming(app).take(*relay, app.now_ms())) return html_reply(not_started_page(), 403);
    sso_line(fmt::format("/auth/callback provider error: {} ({})", *error, description.value_or("")));
    (void)app.emit(platform::events::kOauthCallback, json{{"error", *error}, {"relay", *relay}});
    return html_reply(failure_page(*error, description.value_or("")));
  }
  if (code) {
    if (!arming(app).take(*relay, app.now_ms())) return html_reply(not_started_page(), 403);
    sso_line("/auth/callback PKCE code path — storing pending_oauth");
    store_and_announce(app, "/auth/callback", json{{"code", *code}, {"relay", *relay}}, "code");
    return html_reply(success_page());
  }
  sso_line("/auth/callback no code/error → serving JS fragment-relay HTML page");
  // The relay value stays live here and is spent by answer_auth_token.
  return html_reply(relay_page());
}

HttpResponse answer_auth_token(const platform::App& app, const HttpRequest& request) {
  sso_line(fmt::format("POST /auth/token body-len={}", request.body.size()));
  if (!platform::is_valid_utf8(request.body) || !form_is_utf8(request.body))
    return text_answer(400, "Request body didn't contain valid UTF-8");
  auto form = read_form(request.body, {"access_token", "refresh_token", "code", "error", "type", "relay"});
  // A form that cannot be read becomes six empty fields, one for each name above, so the request
  // ends in the 403 for a missing relay.
  FormFields fields = form ? std::move(*form) : FormFields(6);
  const auto& access = fields[0];
  const auto& refresh = fields[1];
  const auto& code = fields[2];
  const auto& error = fields[3];
  const auto& type = fields[4];
  const auto& relay = fields[5];
  sso_line(fmt::format("/auth/token parsed: access_token={} refresh_token={} code={} error={}",
                       presence(access), presence(refresh), presence(code), error.value_or("none")));
  // Takes the value before looking at the rest, so a post that reports an error or lacks
  // credentials spends it too, and a second post gets 403.
  if (!relay || !arming(app).take(*relay, app.now_ms())) {
    HttpResponse res = json_reply(json{{"ok", false}, {"error", "sign-in was not started in Quillo"}});
    res.status = 403;
    return res;
  }
  if (error) {
    sso_line(fmt::format("/auth/token error from JS relay: {}", *error));
    (void)app.emit(platform::events::kOauthCallback, json{{"error", *error}, {"relay", *relay}});
    return json_reply(json{{"ok", false}, {"error", *error}});
  }
  json payload;
  // A code wins over tokens, and an access token counts only together with a refresh token.
  if (code) {
    sso_line("/auth/token using PKCE code path");
    payload = json{{"code", *code}, {"relay", *relay}};
  } else if (access && refresh) {
    sso_line(fmt::format("/auth/token using implicit tokens path; type={}", type.value_or("")));
    payload = json{{"access_token", *access},
                   {"refresh_token", *refresh},
                   {"type", type.value_or("")},
                   {"relay", *relay}};
  } else {
    auto keys = form_keys(request.body);
    std::string names;
    for (const auto& k : keys) names += (names.empty() ? "" : ",") + k;
    sso_line(fmt::format("/auth/token NO CREDENTIALS — body had neither code nor tokens. {}", names));
    platform::App handle = app;
    // Nothing is stored on this path, so the event is the front end's only notice; it is sent ten
    // times, 300 ms apart, over about three seconds.
    app.spawn([handle] {
      for (int n = 0; n < 10; ++n) {
        handle.sleeper().sleep_ms(300);
        (void)handle.emit(platform::events::kOauthCallback, json{{"error", "no_credentials"}});
      }
    });
    return json_reply(json{{"ok", false}, {"error", "no credentials"}});
  }
  store_and_announce(app, "/auth/token", payload, "token");
  return json_reply(json{{"ok", true}});
}

HttpResponse answer_auth_pending(const platform::App& app, const HttpRequest&) {
  std::optional<json> taken;
  {
    auto& pending = app.state<commands::PendingOauth>();
    std::lock_guard lock(pending.mutex);
    // This empties the same store as get_pending_oauth, so whichever asks first gets the payload
    // and the other finds nothing.
    taken = std::exchange(pending.payload, std::nullopt);
  }
  if (!taken) return json_reply(json{{"ok", false}});
  return json_reply(json{{"ok", true}, {"payload", std::move(*taken)}});
}

}  // namespace quillo::server
