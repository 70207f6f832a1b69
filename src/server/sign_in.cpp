/*
 * Keeps the short-lived relay values that tie a browser's sign-in to one started here, and builds
 * the HTML pages the browser tab is shown. A value is created by arm, may be checked repeatedly
 * with is_live, and is spent by take; these three share one list under a mutex and clear out
 * expired entries whenever they run. The finished payload travels separately, through the
 * PendingOauth state, which take_pending_oauth empties.
 */
#include "server/sign_in.h"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "commands/states.h"
#include "server/local_api.h"

namespace quillo::server {

namespace {

// Arming a ninth sign-in while eight are live drops the oldest, whose browser tab is then refused.
constexpr std::size_t kMaxArmed = 8;

std::string random_hex() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1)
    throw std::runtime_error("no random source for the sign-in relay");
  std::string out;
  // Two digits per byte with a leading zero, so 16 bytes give 32 characters; byte 10 becomes "0a".
  for (unsigned char b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

// CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not tell how much of
// a guess was right. It reads a.size() bytes from both sides, hence the size check first.
bool same(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// A fmt format string: the CSS braces are doubled to come out single, and the two {} take the
// title and the extra style.
constexpr std::string_view kHead = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>{}</title>
<style>body{{margin:0;height:100vh;display:flex;align-items:center;justify-content:center;font-family:-apple-system,sans-serif;color:#fff;background:#0f0f0f}}.card{{text-align:center}}p{{color:#888;font-size:.9rem}}{}</style>
</head><body><div class="card">)";

// All four parts go in unescaped, so text from a request must pass through html_escape first, as
// failure_page does. Braces in extra_style stay single because it is an argument and not part of
// the format.
std::string page(std::string_view title, std::string_view extra_style, std::string_view card,
                 std::string_view script) {
  std::string out = fmt::format(fmt::runtime(kHead), title, extra_style);
  out += card;
  out += "</div>";
  if (!script.empty()) out += fmt::format("<script>{}</script>", script);
  out += "</body></html>\n";
  return out;
}

}  // namespace

// The caller must hold mutex_, and the iterator is good only until armed_ next changes. An entry
// is already dead at the exact millisecond of expires_ms. An empty value matches nothing, which
// lets arm call this just to purge.
std::vector<SignInArming::Armed>::iterator SignInArming::find_live(std::string_view value,
                                                                   std::int64_t now_ms) {
  std::erase_if(armed_, [&](const Armed& a) { return a.expires_ms <= now_ms; });
  if (value.empty()) return armed_.end();
  return std::find_if(armed_.begin(), armed_.end(), [&](const Armed& a) { return same(a.value, value); });
}

std::string SignInArming::arm(std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  (void)find_live({}, now_ms);
  // Runs after the purge, so a live value is dropped only when eight live ones remain; the first
  // is the oldest because new ones go to the back.
  if (armed_.size() >= kMaxArmed) armed_.erase(armed_.begin());
  armed_.push_back(Armed{random_hex(), now_ms + kSignInLifetimeMs});
  return armed_.back().value;
}

bool SignInArming::is_live(std::string_view value, std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  return find_live(value, now_ms) != armed_.end();
}

// Finding and erasing under one lock means that of two requests with the same value only one gets
// true.
bool SignInArming::take(std::string_view value, std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  auto it = find_live(value, now_ms);
  if (it == armed_.end()) return false;
  armed_.erase(it);
  return true;
}

nlohmann::json arm_sign_in(const platform::App& app, std::uint16_t port) {
  return nlohmann::json{{"relay", app.state<SignInArming>().arm(app.now_ms())},
                        {"callback", fmt::format("http://127.0.0.1:{}/auth/callback", port)}};
}

nlohmann::json arm_sign_in(const platform::App& app) {
  auto options = local_api_options();
  // Options that fail to parse do not stop the sign-in; the callback then names the default port.
  return arm_sign_in(app, options ? options->port : kLocalApiPort);
}

nlohmann::json take_pending_oauth(const platform::App& app) {
  auto& pending = app.state<commands::PendingOauth>();
  std::optional<nlohmann::json> taken;
  {
    std::lock_guard lock(pending.mutex);
    // Reading and clearing happen under one lock, so a payload is handed out once; the next call
    // gets null until another is stored.
    taken = std::exchange(pending.payload, std::nullopt);
    if (taken) sso_line("get_pending_oauth returns the payload and empties the store");
  }
  return taken ? std::move(*taken) : nlohmann::json(nullptr);
}

// Each input character is handled once, so the ampersands written here are not escaped again:
// "<b>" becomes "&lt;b&gt;".
std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string failure_page(std::string_view error, std::string_view description) {
  return page(
      "Sign-in failed \u2014 Quillo", "h2{color:#F87171}",
      fmt::format("<h2>Sign-in failed</h2><p>{}: {}</p>", html_escape(error), html_escape(description)), "");
}

std::string success_page() {
  return page("Signed in \u2014 Quillo", "h2{font-size:1.4rem;font-weight:600;margin-bottom:8px}",
              "<h2>\u2713 Signed in</h2><p>You can close this tab and return to Quillo.</p>",
              "setTimeout(function(){window.close();},800);");
}

std::string not_started_page() {
  return page("Sign-in not started \u2014 Quillo", "h2{color:#F87171}",
              "<h2>Sign-in not started here</h2><p>This sign-in was not started in Quillo, so nothing was "
              "changed. Start the sign-in again from Quillo.</p>",
              "");
}

// The tokens of the implicit flow arrive in the fragment, which the server never
// sees: the script posts it (else the query) to /auth/token, together with the
// relay value of the query that the sign-in was armed with.
std::string relay_page() {
  // With the query "relay=ab&type=x" and the fragment "access_token=T", the script posts
  // "access_token=T&relay=ab"; without a fragment it posts "type=x&relay=ab". Relay is cut from
  // the query first so that it is not sent twice. Messages are set through textContent, so an
  // error text is not read as HTML.
  constexpr std::string_view script = R"JS((function(){
var p=document.getElementById('msg');
var frag=location.hash.replace(/^#/,'');
var query=location.search.replace(/^\?/,'');
var relay=new URLSearchParams(query).get('relay')||'';
var rest=query.split('&').filter(function(kv){return kv&&kv.split('=')[0]!=='relay';}).join('&');
var data=frag||rest;
if(!data){p.textContent='Sign-in failed: no credentials received.';return;}
data+='&relay='+encodeURIComponent(relay);
fetch('/auth/token',{method:'POST',headers:{'Content-Type':'application/x-www-form-urlencoded'},body:data})
.then(function(r){return r.json();})
.then(function(a){
if(a&&a.ok===true){
var card=document.querySelector('.card');card.textContent='';
var h=document.createElement('h2');h.style.fontWeight='600';h.style.fontSize='1.4rem';h.style.marginBottom='8px';
h.textContent='\u2713 Signed in';var q=document.createElement('p');q.textContent='You can close this tab and return to Quillo.';
card.appendChild(h);card.appendChild(q);setTimeout(function(){window.close();},1000);
}else{p.textContent='Sign-in error: '+((a&&a.error)||'unknown');}
})
.catch(function(e){p.textContent='Sign-in error: '+e;});
})();)JS";
  return page("Signing in \u2014 Quillo", "", "<p id=\"msg\">Completing sign-in\u2026</p>", script);
}

void sso_line(std::string_view line) {
  std::string text = fmt::format("[sso][core] {}\n", line);
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// An empty string still counts as present and gives "present(len=0)".
std::string presence(const std::optional<std::string>& secret) {
  return secret ? fmt::format("present(len={})", secret->size()) : std::string("absent");
}

}  // namespace quillo::server
