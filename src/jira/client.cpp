/*
 * Builds the JiraClient that requests are made with, from a given configuration or from the one
 * load_jira_config returns, and provides the base64 encoder its Basic authorization header needs.
 */
#include "jira/client.h"

#include <fmt/format.h>

namespace quillo::jira {

std::string to_string(const Secret&) { return "<redacted>"; }

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Goes through unsigned char so that a byte above 0x7F is not sign-extended over its neighbours
  // in `v`.
  auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46: "TWFu".
    const std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One byte left fills two characters ("M" gives "TQ=="), two bytes fill three ("Ma" gives
  // "TWE=").
  if (rest == 1) {
    const std::uint32_t v = at(i) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

JiraClient build_jira_client(const JiraConfig& config, ClientOptions options) {
  JiraClient client;
  client.base_url = config.jira_base_url;
  while (!client.base_url.empty() && client.base_url.back() == '/') client.base_url.pop_back();
  client.auth_header = Secret("Basic " + base64_encode(fmt::format("{}:{}", config.email, config.api_token)));
  client.options = options;
  return client;
}

std::expected<JiraClient, std::string> jira_client_from_config(ClientOptions options) {
  auto config = load_jira_config();
  if (!config) return std::unexpected(to_string(config.error()));
  return build_jira_client(*config, options);
}

}  // namespace quillo::jira
