#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "jira/jira.h"
#include "platform/app.h"
#include "server/http_server.h"
#include "server/json_body.h"

// The local API's reports of the tickets a browser shows (/visible-tickets and
// /active-ticket), and the helpers its timer routes share with them.
namespace quillo::server {

// One line on standard error.
void log_line(std::string_view line);
// An answer with a status and nothing else.
HttpResponse bare(int status);
// The issue fetched from Jira and cached under the key Jira answers; a failed
// cache write is dropped. `configured` (when given) says whether Jira was asked.
std::expected<jira::JqlIssue, std::string> fetch_and_cache(const platform::App& app, std::string_view key,
                                                           bool* configured);
// The text without leading and trailing white space, ASCII and Unicode.
std::string_view trim_spaces(std::string_view s);

// Owned through a shared pointer: a background fetch holds it only weakly.
class TicketReports : public std::enable_shared_from_this<TicketReports> {
 public:
  TicketReports(const platform::App& app, std::size_t max_fetches);

  HttpResponse visible_tickets(const HttpRequest& request);
  HttpResponse active_ticket(const HttpRequest& request);

 private:
  void update_visible(std::vector<VisibleTicketInput> reported, std::optional<std::string> active);
  void fetch_unknown(std::string key);

  platform::App app_;
  std::size_t max_fetches_;
  std::mutex fetch_mutex_;
  std::set<std::string> fetching_;  // guarded by fetch_mutex_; keys in lower case
};

}  // namespace quillo::server
