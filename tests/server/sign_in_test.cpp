/*
 * Drives the sign-in endpoints over HTTP and checks what they store, emit and log. A test arms a
 * sign-in, which yields a relay value, and sends that value back through /auth/callback or
 * /auth/token. An accepted request fills one pending slot, which /auth/pending or
 * take_pending_oauth then empties. Spawned work waits for run_all, so events can be counted before
 * and after it. The page test at the end needs no running API.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_fixture.h"

namespace quillo::testing {
namespace {

using nlohmann::json;

class SignInRelayTest : public LocalApiTest {
 protected:
  std::string own_origin() const { return "Origin: http://127.0.0.1:" + std::to_string(port) + "\r\n"; }
  RawAnswer post_token(const std::string& body, std::string origin = "") {
    // An empty origin stands for the API's own, so this helper cannot send a request without an
    // Origin header; a test that needs one uses call directly.
    if (origin.empty()) origin = own_origin();
    return call("POST", "/auth/token", origin + "Content-Type: application/x-www-form-urlencoded\r\n", body);
  }
  // Each call arms another sign-in, so a test that needs the value twice has to keep it.
  std::string armed() { return server::arm_sign_in(t.app).at("relay").get<std::string>(); }
};

TEST_F(SignInRelayTest, armed_relay_values_are_random_and_distinct) {
  EXPECT_EQ(server::arm_sign_in(t.app).at("callback"), "http://127.0.0.1:27420/auth/callback");
  std::string a = armed(), b = armed();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

TEST_F(SignInRelayTest, unsolicited_callback_does_not_sign_in) {
  armed();  // a sign-in runs, but the attacker does not know its value
  // The live value is left out, replaced by a well-formed wrong one, left out beside an error, and
  // sent empty. The error is refused just like a code, so a stray request cannot report a failure
  // for the running sign-in.
  for (std::string query : {"code=attacker", "code=attacker&relay=0123456789abcdef0123456789abcdef",
                            "error=access_denied", "relay=&code=x"}) {
    auto a = call("GET", "/auth/callback?" + query, "Origin: https://evil.example\r\n");
    EXPECT_EQ(a.status, 403) << query;
    EXPECT_NE(a.body.find("not started here"), std::string::npos) << query;
  }
  EXPECT_FALSE(pending_payload());
  EXPECT_EQ(events_named("oauth-callback"), 0u);
  // No task was spawned, so nothing is waiting to emit the event later either.
  EXPECT_EQ(t.runner->spawned_count(), 0u);
}

TEST_F(SignInRelayTest, cross_site_token_post_is_refused) {
  std::string relay = armed();
  // The relay value is the right one in all these posts, so the 403 answers come from the origin
  // check alone.
  std::string body = "access_token=a&refresh_token=b&relay=" + relay;
  EXPECT_EQ(post_token(body, "Origin: https://evil.example\r\n").status, 403);
  EXPECT_EQ(post_token(body, "Origin: chrome-extension://" + std::string(kExtensionId) + "\r\n").status, 403);
  // Another program on this machine is not the relay page: the port must be the API's own.
  for (const char* host : {"http://127.0.0.1:", "http://localhost:"})
    EXPECT_EQ(post_token(body, "Origin: " + std::string(host) + std::to_string(port + 1) + "\r\n").status,
              403)
        << host;
  // A missing Origin header is refused too, not taken as a local caller.
  EXPECT_EQ(call("POST", "/auth/token", "Content-Type: application/x-www-form-urlencoded\r\n", body).status,
            403);
  EXPECT_FALSE(pending_payload());
  EXPECT_EQ(post_token(body).status, 200);  // the relay value was still live
  EXPECT_EQ(pending_payload(),
            (json{{"access_token", "a"}, {"refresh_token", "b"}, {"type", ""}, {"relay", relay}}));
}

TEST_F(SignInRelayTest, code_callback_stores_once_and_re_emits) {
  std::string relay = armed();
  auto a = call("GET", "/auth/callback?code=c0de&relay=" + relay);
  EXPECT_EQ(a.status, 200);
  EXPECT_NE(a.body.find("\u2713 Signed in"), std::string::npos);
  EXPECT_EQ(a.header("content-type"), "text/html; charset=utf-8");
  // the payload names the attempt it answers, so that the window takes only its own
  EXPECT_EQ(pending_payload(), (json{{"code", "c0de"}, {"relay", relay}}));
  // One event is emitted while the request is handled; the repeats wait in the runner.
  EXPECT_EQ(events_named("oauth-callback"), 1u);
  t.runner->run_all();
  // The spawned task adds 20 events to the first, 1 + 20 = 21, and the recorded sleeps show 20
  // pauses of 500.
  EXPECT_EQ(events_named("oauth-callback"), 21u);
  EXPECT_EQ(t.sleeper->sleeps(), std::vector<std::int64_t>(20, 500));
  // single use: the same value again changes nothing
  EXPECT_EQ(call("GET", "/auth/callback?code=other&relay=" + relay).status, 403);
  EXPECT_EQ(pending_payload(), (json{{"code", "c0de"}, {"relay", relay}}));
  // taken once: /auth/pending from the extension, then nothing
  EXPECT_EQ(call("GET", "/auth/pending").status, 403);
  EXPECT_EQ(call("GET", "/auth/pending", kExtOrigin).body,
            R"({"ok":true,"payload":{"code":"c0de","relay":")" + relay + R"("}})");
  EXPECT_EQ(call("GET", "/auth/pending", kExtOrigin).body, R"({"ok":false})");
  // The HTTP route and this function empty the same slot, so after the route took the payload
  // nothing is left here.
  EXPECT_EQ(server::take_pending_oauth(t.app), json(nullptr));
}

TEST_F(SignInRelayTest, expired_relay_is_refused) {
  std::string relay = armed();
  // The clock moves by exactly the lifetime, which pins the boundary: a relay is already expired
  // at that moment, not one step later.
  t.clock->advance(server::kSignInLifetimeMs);
  EXPECT_EQ(call("GET", "/auth/callback?code=late&relay=" + relay).status, 403);
  EXPECT_FALSE(pending_payload());
}

TEST_F(SignInRelayTest, callback_paths_with_a_live_relay) {
  struct Case {
    const char* name;
    std::string query;
    int status;
    std::string page_text;
    bool stores;
  };
  // The escaped description decodes to <b>no</b> and has to reach the page as text, not markup.
  // The bytes FF and C3 28 are not valid UTF-8, so those two rows end in 400. A code parameter
  // without a value still counts as a code and is stored.
  const std::vector<Case> cases = {
      {"error wins over code", "code=c&error=denied&error_description=%3Cb%3Eno%3C%2Fb%3E", 200,
       "denied: &lt;b&gt;no&lt;/b&gt;", false},
      {"error without description", "error=denied", 200, "denied: </p>", false},
      {"neither: the relay page", "", 200, "Completing sign-in\u2026", false},
      {"code given twice", "code=a&code=b", 400, "", false},
      {"empty code", "code=", 200, "\u2713 Signed in", true},
      {"code that decodes to no text", "code=%FF", 400, "Failed to deserialize query string", false},
      {"error that decodes to no text", "error=%C3%28", 400, "Failed to deserialize query string", false},
  };
  for (const auto& c : cases) {
    // The slot outlives a pass of the loop, so a payload stored by one case would otherwise be
    // counted for the next.
    pending->payload.reset();
    std::string relay = armed();
    // The relay goes last, and the row without parameters sends it alone so that the query does
    // not begin with "&".
    std::string query = c.query.empty() ? "relay=" + relay : c.query + "&relay=" + relay;
    auto a = call("GET", "/auth/callback?" + query);
    EXPECT_EQ(a.status, c.status) << c.name;
    EXPECT_NE(a.body.find(c.page_text), std::string::npos) << c.name << ": " << a.body;
    EXPECT_EQ(pending_payload().has_value(), c.stores) << c.name;
  }
}

TEST_F(SignInRelayTest, token_form_paths) {
  struct Case {
    const char* name;
    std::string body;
    std::string answer;
    std::optional<json> stored;
  };
  // A code replaces the tokens in the payload instead of joining them, and an access token needs a
  // refresh token beside it. The two failing rows still answer 200 and report the failure through
  // "ok" and "error".
  const std::vector<Case> cases = {
      {"tokens with type", "access_token=a&refresh_token=b&type=bearer", R"({"ok":true})",
       json{{"access_token", "a"}, {"refresh_token", "b"}, {"type", "bearer"}}},
      {"code wins over tokens", "access_token=a&refresh_token=b&code=k", R"({"ok":true})",
       json{{"code", "k"}}},
      {"lone access token", "access_token=a", R"({"error":"no credentials","ok":false})", std::nullopt},
      {"provider error", "error=denied", R"({"error":"denied","ok":false})", std::nullopt},
  };
  for (const auto& c : cases) {
    pending->payload.reset();
    std::string relay = armed();
    auto a = post_token(c.body + "&relay=" + relay);
    EXPECT_EQ(a.status, 200) << c.name;
    EXPECT_EQ(a.body, c.answer) << c.name;
    std::optional<json> stored = c.stored;
    // The relay is new for each case and cannot stand in the table, so it is added to the expected
    // payload here.
    if (stored) (*stored)["relay"] = relay;
    EXPECT_EQ(pending_payload(), stored) << c.name;
  }
  // A value that decodes to no text could not travel on in the event or the
  // pending payload's answer: it is refused with an answer, nothing stored.
  for (const char* body : {"code=%FF", "error=%ED%A0%80", "access_token=a%80&refresh_token=b"}) {
    // FF never occurs in UTF-8, 80 after "a" is a continuation byte without a lead byte, and ED A0
    // 80 would encode a surrogate, which UTF-8 excludes.
    pending->payload.reset();
    auto a = post_token(std::string(body) + "&relay=" + armed());
    EXPECT_EQ(a.status, 400) << body;
    EXPECT_FALSE(pending_payload()) << body;
  }
  auto unarmed = post_token("access_token=a&refresh_token=b");
  EXPECT_EQ(unarmed.status, 403);
  // The refusal still carries a JSON body, so a caller can read "ok" whatever the status.
  EXPECT_EQ(json::parse(unarmed.body).at("ok"), false);
}

TEST_F(SignInRelayTest, diagnostics_never_show_a_secret) {
  ::testing::internal::CaptureStderr();
  call("GET", "/auth/callback?code=SECRETCODE1&relay=" + armed());
  post_token("access_token=SECRETACCESS&refresh_token=SECRETREFRESH&relay=" + armed());
  post_token("access_token=SECRETLONE&relay=" + armed());
  // The spawned repeats run before the capture ends, so anything they print is searched as well.
  t.runner->run_all();
  std::string err = ::testing::internal::GetCapturedStderr();
  // The log gives the length of the code in place of its text: SECRETCODE1 has 11 characters.
  EXPECT_NE(err.find("[sso][core] GET /auth/callback hit; code=present(len=11) error=none"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("NO CREDENTIALS"), std::string::npos);
  // For the lone token the log lists the names of the form fields and leaves out their values.
  EXPECT_NE(err.find("access_token,relay"), std::string::npos) << err;
  for (const char* secret : {"SECRETCODE1", "SECRETACCESS", "SECRETREFRESH", "SECRETLONE"})
    EXPECT_EQ(err.find(secret), std::string::npos) << secret;
}

TEST(SignInPages, failure_page_escapes_markup) {
  // Both arguments reach the page, joined by ": ". The second one, a double quote, an apostrophe
  // and an ampersand, comes out as &quot;&#39;&amp;.
  std::string page = server::failure_page("<script>x</script>", "\"'&");
  EXPECT_EQ(page.find("<script>x"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;x&lt;/script&gt;: &quot;&#39;&amp;"), std::string::npos);
}

}  // namespace
}  // namespace quillo::testing
