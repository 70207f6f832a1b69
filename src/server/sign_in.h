#pragma once

#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"

// The sign-in relay's arming: the browser may finish a sign-in on the local
// HTTP API only while the front end has started one here.
namespace quillo::server {

inline constexpr std::int64_t kSignInLifetimeMs = 10 * 60 * 1000;

// Managed state: the relay values of the sign-ins started and not yet finished.
class SignInArming {
 public:
  // A new random relay value (32 hex digits), live for kSignInLifetimeMs.
  std::string arm(std::int64_t now_ms);
  // Whether the value is live (it stays live).
  bool is_live(std::string_view value, std::int64_t now_ms);
  // Uses the value up: true when it was live.
  bool take(std::string_view value, std::int64_t now_ms);

 private:
  struct Armed {
    std::string value;
    std::int64_t expires_ms;
  };
  std::vector<Armed>::iterator find_live(std::string_view value, std::int64_t now_ms);
  std::mutex mutex_;
  std::vector<Armed> armed_;  // guarded by mutex_; newest last
};

// The command `arm_sign_in`: {"relay": VALUE, "callback": the address of the
// local API's sign-in callback on `port` (by default the local API's port).
nlohmann::json arm_sign_in(const platform::App& app, std::uint16_t port);
nlohmann::json arm_sign_in(const platform::App& app);
// The command `get_pending_oauth`: the stored sign-in payload, taken, or null.
nlohmann::json take_pending_oauth(const platform::App& app);

// The pages the browser tab of a sign-in is answered with.
std::string failure_page(std::string_view error, std::string_view description);
std::string success_page();
std::string relay_page();
std::string not_started_page();
std::string html_escape(std::string_view text);

// "[sso][core] " followed by the line, on standard error.
void sso_line(std::string_view line);
// "present(len=N)" or "absent": never the value itself.
std::string presence(const std::optional<std::string>& secret);

}  // namespace quillo::server
