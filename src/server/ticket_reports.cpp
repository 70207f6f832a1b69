#include "server/ticket_reports.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "cache/cache.h"
#include "commands/issue_records.h"
#include "commands/jira_access.h"
#include "commands/states.h"
#include "platform/core_events.h"
#include "platform/text.h"

namespace quillo::server {

using nlohmann::json;

void log_line(std::string_view line) {
  std::string text = std::string(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

HttpResponse bare(int status) {
  HttpResponse res;
  res.status = status;
  return res;
}

// The issue fetched from Jira and cached under the key Jira answers; a failed
// cache write is dropped.
std::expected<jira::JqlIssue, std::string> fetch_and_cache(const platform::App& app, std::string_view key,
                                                           bool* configured) {
  auto client = commands::jira_client_for(app);
  if (configured) *configured = client.has_value();
  if (!client) return std::unexpected(client.error());
  auto issue = jira::jira_get_issue(*client, key);
  if (!issue) return std::unexpected(jira::to_string(issue.error()));
  (void)commands::cache_jira_issue(app.state<cache::Database>(), *issue);
  return std::move(*issue);
}

std::string_view trim_spaces(std::string_view s) {
  // ASCII white space and the common Unicode spaces (NBSP, U+2000..U+200A, U+3000, ...).
  auto is_space_at = [](std::string_view t, std::size_t i, bool backwards) -> std::size_t {
    static const std::vector<std::string_view> spaces = {
        " ",      "\t",     "\n",     "\v",     "\f",     "\r",     "\u0085", "\u00A0", "\u1680",
        "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
        "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
    for (auto sp : spaces) {
      if (!backwards && t.substr(i).starts_with(sp)) return sp.size();
      if (backwards && t.substr(0, i).ends_with(sp)) return sp.size();
    }
    return 0;
  };
  std::size_t b = 0, e = s.size();
  while (b < e) {
    std::size_t n = is_space_at(s, b, false);
    if (!n) break;
    b += n;
  }
  while (e > b) {
    std::size_t n = is_space_at(s, e, true);
    if (!n) break;
    e -= n;
  }
  return s.substr(b, e - b);
}

// The most tickets one report may name; more is refused with 413. A browser
// shows a few hundred tabs at most, and a page lists fewer issues than that.
constexpr std::size_t kMaxReportedTickets = 500;

TicketReports::TicketReports(const platform::App& app, std::size_t max_fetches)
    : app_(app), max_fetches_(max_fetches) {}

HttpResponse TicketReports::visible_tickets(const HttpRequest& request) {
  auto payload = read_visible_tickets(request);
  if (!payload) return payload.error();
  if (payload->tickets.size() > kMaxReportedTickets) return text_answer(413, "Too many tickets");
  std::optional<std::string> active;
  if (payload->active_issue) active = payload->active_issue->issue_key;
  update_visible(std::move(payload->tickets), std::move(active));
  return bare(200);
}

HttpResponse TicketReports::active_ticket(const HttpRequest& request) {
  auto payload = read_active_ticket(request);
  if (!payload) return payload.error();
  std::string key = payload->issue_key;
  update_visible({VisibleTicketInput{std::move(payload->issue_key), std::move(payload->issue_summary)}},
                 std::move(key));
  return bare(200);
}

// One read of the cached rows and one transaction for the new summaries,
// however many tickets a page reports: a commit per ticket took seconds.
void TicketReports::update_visible(std::vector<VisibleTicketInput> reported,
                                   std::optional<std::string> active) {
  auto& db = app_.state<cache::Database>();
  std::vector<std::string> keys;
  keys.reserve(reported.size());
  for (const auto& t : reported) keys.push_back(t.issue_key);
  std::map<std::string, cache::CachedIssue> cached;
  if (auto rows = cache::get_issues_by_keys(db, keys)) {
    for (auto& row : *rows) {
      std::string key = row.issue_key;
      cached.emplace(std::move(key), std::move(row));
    }
  }
  std::vector<commands::VisibleTicket> list;
  std::vector<std::string> unknown;
  std::vector<std::pair<std::string, std::string>> summaries;
  for (auto& t : reported) {
    auto found = cached.find(t.issue_key);
    if (found == cached.end()) {
      unknown.push_back(t.issue_key);
      continue;
    }
    const auto& row = found->second;
    std::string summary = row.summary;
    if (!trim_spaces(t.issue_summary).empty()) {
      summary = t.issue_summary;
      summaries.emplace_back(row.issue_key, summary);
    }
    list.push_back(commands::VisibleTicket{row.issue_key, row.issue_id, std::move(summary)});
  }
  if (!summaries.empty()) (void)cache::update_issue_summaries(db, summaries);
  bool changed = false;
  {
    auto& visible = app_.state<commands::VisibleTicketList>();
    std::lock_guard lock(visible.mutex);
    changed = visible.tickets.size() != list.size() || visible.active_issue != active ||
              !std::equal(list.begin(), list.end(), visible.tickets.begin(),
                          [](const auto& a, const auto& b) { return a.issue_key == b.issue_key; });
    visible.tickets = std::move(list);
    visible.last_heartbeat_ms = app_.now_ms();
    visible.active_issue = std::move(active);
  }
  if (changed) (void)app_.emit(platform::events::kTrayPopoverRefresh, json(nullptr));
  for (auto& key : unknown) fetch_unknown(std::move(key));
}

// One background fetch per key (letter case ignored) and a few at a time: a
// page reporting many unknown keys starts no more. A key left out is fetched
// when it is reported again.
void TicketReports::fetch_unknown(std::string key) {
  std::string folded = platform::ascii_lower(key);
  {
    std::lock_guard lock(fetch_mutex_);
    if (fetching_.contains(folded) || fetching_.size() >= max_fetches_) return;
    fetching_.insert(folded);
  }
  std::weak_ptr<TicketReports> weak = weak_from_this();
  app_.spawn([weak, key = std::move(key), folded] {
    auto reports = weak.lock();
    if (!reports) return;
    bool configured = false;
    auto fetched = fetch_and_cache(reports->app_, key, &configured);
    if (!fetched && configured)
      log_line(fmt::format("background fetch for {} failed: {}", key, fetched.error()));
    std::lock_guard lock(reports->fetch_mutex_);
    reports->fetching_.erase(folded);
  });
}

}  // namespace quillo::server
