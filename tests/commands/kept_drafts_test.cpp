/*
 * Checks how time from a timer stopped without an issue is kept until a page asks for it. Keeping
 * a draft stores it and raises an event; taking the drafts returns what is stored and empties the
 * store. The tests use both ends of that path, first with drafts kept directly and later with real
 * timer commands that stop a running timer.
 */
#include "commands/commands.h"
#include "fixture.h"

namespace quillo::testing {
namespace {

using nlohmann::ordered_json;
using timer::RunningTimer;

class KeptDraftsTest : public CommandsTest {
 protected:
  // Taking is destructive, so a call also resets the store for whatever comes next in the test. A
  // failed take gives a null value instead of dereferencing an error.
  ordered_json taken() {
    auto drafts = commands::take_kept_drafts(app());
    EXPECT_TRUE(drafts) << drafts.error();
    return drafts ? commands::to_json(*drafts) : ordered_json();
  }
  std::vector<RecordedEvent> kept_events() {
    std::vector<RecordedEvent> out;
    for (auto& e : t.backend->events())
      if (e.name == "draft-kept") out.push_back(e);
    return out;
  }
};

TEST_F(KeptDraftsTest, kept_draft_is_announced_and_handed_over_once_oldest_first) {
  ASSERT_TRUE(commands::keep_stopped_draft(app(), timer::StopDraft{1000, 120, "first"}));
  ASSERT_TRUE(commands::keep_stopped_draft(app(), timer::StopDraft{2000, 61, std::nullopt}));

  const auto events = kept_events();
  ASSERT_EQ(events.size(), 2u);
  // The event payload has its keys in alphabetical order, while the list taken below keeps the
  // record's own order, so the two texts differ for the same draft.
  EXPECT_EQ(events[0].payload.dump(), R"({"comment":"first","durationSec":120,"id":1,"startedAtMs":1000})");
  EXPECT_EQ(events[1].payload["comment"], nullptr);

  EXPECT_EQ(taken().dump(), R"([{"id":1,"startedAtMs":1000,"durationSec":120,"comment":"first"},)"
                            R"({"id":2,"startedAtMs":2000,"durationSec":61,"comment":null}])");
  EXPECT_EQ(taken().dump(), "[]");
}

TEST_F(KeptDraftsTest, ids_keep_growing_after_a_take) {
  ASSERT_TRUE(commands::keep_stopped_draft(app(), timer::StopDraft{1000, 120, std::nullopt}));
  (void)taken();
  // The store is empty again here, yet the id goes on from 1 to 2, so a page can't confuse a new
  // draft with one it already took.
  ASSERT_TRUE(commands::keep_stopped_draft(app(), timer::StopDraft{3000, 90, std::nullopt}));
  EXPECT_EQ(taken()[0]["id"], 2);
}

TEST_F(KeptDraftsTest, only_draft_answers_are_kept) {
  struct Case {
    const char* name;
    timer::StopTimerResult result;
    std::size_t kept;
  } cases[] = {
      {"draft", timer::StopDraft{1000, 120, std::nullopt}, 1},
      {"jira", timer::StopJira{"temp-1"}, 0},
      {"no_op", timer::StopNoOp{}, 0},
  };
  // Each pass ends with a take, so the draft kept by the first case isn't counted in the later
  // ones.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(commands::keep_if_draft(app(), c.result));
    EXPECT_EQ(taken().size(), c.kept);
  }
}

TEST_F(KeptDraftsTest, kept_drafts_survive_reopening_the_store) {
  ASSERT_TRUE(commands::keep_stopped_draft(app(), timer::StopDraft{1000, 120, "x"}));
  // A second connection to the same file, opened while the first is still in use, shows that the
  // draft is on disk and not just in memory.
  auto reopened = cache::open_database(dir.path() / "hourlens.db", t.clock.get());
  ASSERT_TRUE(reopened);
  auto drafts = cache::take_kept_drafts(**reopened);
  ASSERT_TRUE(drafts);
  ASSERT_EQ(drafts->size(), 1u);
  EXPECT_EQ((*drafts)[0].comment, "x");
}

// Stops whose answer reaches no page keep the draft instead of dropping the time.
TEST_F(KeptDraftsTest, stops_without_a_page_keep_the_draft) {
  struct Case {
    const char* name;
    std::function<void(const platform::App&)> run;
  } cases[] = {
      {"stop_keeping_draft",
       [](const platform::App& a) { ASSERT_TRUE(commands::stop_timer_keeping_draft(a)); }},
      {"start_on_another_issue",
       [](const platform::App& a) {
         ASSERT_TRUE(commands::start_timer(a, "ABC-2", "10002", std::nullopt, std::nullopt));
       }},
      {"switch_to_issue",
       [](const platform::App& a) { ASSERT_TRUE(commands::switch_timer_to_issue(a, "ABC-2", "10002")); }},
  };
  // Two of the commands leave a new timer running, so each pass ends by discarding it; otherwise
  // the next case would start with that timer in place.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    t.backend->clear();
    // 90,000 ms is above the one-minute limit for a draft and comes out as 90 seconds below.
    run_timer(RunningTimer{std::nullopt, std::nullopt, now() - 90'000, "notes"});
    c.run(app());
    EXPECT_EQ(kept_events().size(), 1u);
    const auto drafts = taken();
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0]["durationSec"], 90);
    EXPECT_EQ(drafts[0]["comment"], "notes");
    (void)commands::discard_timer(app());
  }
}

}  // namespace
}  // namespace quillo::testing
