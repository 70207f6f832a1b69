#include "jira/client.h"
namespace quillo::jira {
std::string to_string(const Secret&) { return "<redacted>"; }
JiraClient build_jira_client(const JiraConfig& config, ClientOptions options) {
  JiraClient c; c.base_url = config.jira_base_url; c.options = options; return c;
}
std::expected<JiraClient, std::string> jira_client_from_config(ClientOptions options) {
  auto config = load_jira_config();
  if (!config) return std::unexpected(to_string(config.error()));
  return build_jira_client(*config, options);
}
std::string base64_encode(std::string_view) { return {}; }
}
