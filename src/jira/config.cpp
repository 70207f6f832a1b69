#include "jira/config.h"
namespace quillo::jira {
std::filesystem::path config_file_path() { return {}; }
std::expected<JiraConfig, JiraError> load_jira_config() { return load_jira_config(config_file_path()); }
std::expected<JiraConfig, JiraError> load_jira_config(const std::filesystem::path&) { return std::unexpected(JiraError::make_config("todo")); }
std::expected<void, JiraError> save_jira_config(const std::string& b, const std::string& e, const std::string& t, std::optional<double> r, std::optional<std::string> c) { return save_jira_config(config_file_path(), b, e, t, r, std::move(c)); }
std::expected<void, JiraError> save_jira_config(const std::filesystem::path&, const std::string&, const std::string&, const std::string&, std::optional<double>, std::optional<std::string>) { return std::unexpected(JiraError::make_config("todo")); }
std::expected<void, JiraError> delete_jira_config() { return delete_jira_config(config_file_path()); }
std::expected<void, JiraError> delete_jira_config(const std::filesystem::path&) { return {}; }
bool has_config() { return load_jira_config().has_value(); }
bool has_config(const std::filesystem::path& p) { return load_jira_config(p).has_value(); }
std::string config_file_text(const std::string&, const std::string&, const std::string&, std::optional<double>, const std::optional<std::string>&) { return {}; }
}
