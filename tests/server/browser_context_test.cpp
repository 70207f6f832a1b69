/*
 * Checks what the server says about the browser's tickets, given the last report in the visible
 * list. The report is written straight into that list under its mutex, without an HTTP call, and
 * the readers in server/browser_context.h are compared on it. Time comes from the test's clock, so
 * ages are exact to the millisecond.
 */
#include <gtest/gtest.h>

#include "api_fixture.h"
#include "cache/cache.h"
#include "server/browser_context.h"

namespace quillo::testing {
namespace {

using nlohmann::json;

class BrowserContextTest : public LocalApiTest {
 protected:
  void report(std::vector<commands::VisibleTicket> tickets, std::optional<std::string> active) {
    std::lock_guard lock(visible->mutex);
    visible->tickets = std::move(tickets);
    visible->active_issue = std::move(active);
    // The heartbeat is stamped with the current test time, so a report starts out fresh.
    visible->last_heartbeat_ms = now();
  }
};

TEST_F(BrowserContextTest, BeforeAnyReport) {
  EXPECT_EQ(server::browser_context(t.app), (json{{"active", nullptr}, {"others", json::array()}}));
  EXPECT_EQ(server::current_visible_ticket(t.app), json(nullptr));
  EXPECT_EQ(server::extension_last_heartbeat(t.app), 0);
}

TEST_F(BrowserContextTest, FreshForSixtySecondsExactly) {
  report({{"A-1", "1", "One"}}, "A-1");
  std::int64_t at = now();
  struct Case {
    std::int64_t age_ms;
    bool fresh;
  };
  // An age of 60000 ms is still fresh and 60001 is not. The heartbeat is told in both cases, since
  // a stale report hides the tickets but not when it came.
  for (const auto& c : {Case{0, true}, Case{60000, true}, Case{60001, false}}) {
    t.clock->set(at + c.age_ms);
    auto context = server::browser_context(t.app);
    EXPECT_EQ(context.at("active").is_null(), !c.fresh) << c.age_ms;
    EXPECT_EQ(server::current_visible_ticket(t.app).is_null(), !c.fresh) << c.age_ms;
    EXPECT_EQ(server::extension_last_heartbeat(t.app), at) << c.age_ms;
  }
}

TEST_F(BrowserContextTest, ActiveAndOthersInReportOrder) {
  // The cached row adds only the status category to the active ticket; the summary stays the one
  // the page reported, not Cached.
  ASSERT_TRUE(cache::upsert_issue(db(), cache::IssueCacheRow{.issue_key = "B-2", .issue_id = "2", .summary = "Cached",
                                                             .status_category = "indeterminate"}));
  report({{"A-1", "1", "One"}, {"B-2", "2", "Page"}, {"B-2", "2", "Again"}, {"C-3", "3", "Three"}}, "B-2");
  auto context = server::browser_context(t.app);
  EXPECT_EQ(context.at("active"),
            (json{{"issueKey", "B-2"}, {"issueId", "2"}, {"summary", "Page"}, {"statusCategory", "indeterminate"}}));
  // Only the first B-2 is taken out as the active ticket. Its second entry stays among the others,
  // which leaves A-1, B-2 and C-3.
  ASSERT_EQ(context.at("others").size(), 3u);
  EXPECT_EQ(context.at("others")[0], (json{{"issueKey", "A-1"}, {"issueId", "1"}, {"summary", "One"}}));
  EXPECT_EQ(context.at("others")[1].at("summary"), "Again");
  // The current ticket is the first one reported, not the active one.
  EXPECT_EQ(server::current_visible_ticket(t.app), (json{{"issueKey", "A-1"}, {"issueId", "1"}, {"summary", "One"}}));
}

}  // namespace
}  // namespace quillo::testing
