/*
 * Tests the timer commands against the timer's two copies, the state in memory and the row in the
 * database, and against what a stop leaves behind: worklogs, drafts, events, tray updates and a
 * sync pass. A large table runs the commands from four starting states, and the later tests cover
 * limits, failing writes and concurrent calls. Database triggers make chosen writes fail. Expected
 * times are computed from the fixture's clock, which moves when a test advances it.
 */
#include <barrier>
#include <functional>
#include <limits>
#include <thread>

#include "commands/commands.h"
#include "fixture.h"

namespace quillo::testing {
namespace {

using commands::CommandResult;
using nlohmann::ordered_json;
using timer::RunningTimer;

constexpr std::int64_t kRan = 90'000;  // how long the starting timer has run

// A key without an id is a state of its own because the id decides whether a stop can store a
// worklog; without one, the timer is treated as having no issue.
enum class Start { none, with_issue, without_issue, key_without_id };

const char* start_name(Start s) {
  switch (s) {
    case Start::none:
      return "no_timer";
    case Start::with_issue:
      return "running_with_issue";
    case Start::without_issue:
      return "running_without_issue";
    case Start::key_without_id:
      return "running_with_key_but_no_id";
  }
  return "?";
}

// Brings the commands' results into one comparable form: a failure becomes an object with an error
// key, success without a value becomes null, and the rest uses the record's own JSON.
template <class T>
ordered_json answer_json(const CommandResult<T>& result) {
  if (!result) return ordered_json{{"error", result.error()}};
  if constexpr (std::is_void_v<T>) {
    return nullptr;
  } else {
    return to_json(*result);
  }
}

class TimerCommandsTest : public CommandsTest {
 protected:
  // Builds the timer for a starting state; the three running ones differ only in key and id, so
  // differences in the results come from those.
  std::optional<RunningTimer> starting(Start s) {
    const std::int64_t started = now() - kRan;
    switch (s) {
      case Start::none:
        return std::nullopt;
      case Start::with_issue:
        return RunningTimer{"ABC-1", "10001", started, "work"};
      case Start::without_issue:
        return RunningTimer{std::nullopt, std::nullopt, started, "work"};
      case Start::key_without_id:
        return RunningTimer{"ABC-1", std::nullopt, started, "work"};
    }
    return std::nullopt;
  }
};

struct Row {
  Start start;
  ordered_json answer;
  std::vector<std::string> events;
  // How many tasks the command posts to the main loop for the tray. Replacing a running timer
  // posts two, one for the stop and one for the new start.
  std::size_t tray_posts;
  // The timer afterwards (memory and row alike); `started_at` -1 means now.
  std::optional<RunningTimer> after;
  std::size_t stored_worklogs = 0;
};

struct CommandCase {
  std::string command;
  std::function<ordered_json(const platform::App&)> run;
  std::vector<Row> rows;
};

TEST_F(TimerCommandsTest, every_command_against_every_starting_state) {
  // Computed once for the whole table. It equals the start set in each row because the clock
  // stands still during this test.
  const std::int64_t started = now() - kRan;
  const RunningTimer with_issue{"ABC-1", "10001", started, "work"};
  const RunningTimer without_issue{std::nullopt, std::nullopt, started, "work"};
  const RunningTimer key_without_id{"ABC-1", std::nullopt, started, "work"};
  // Start and switch both begin a timer now, but start takes a comment with it, while switch
  // begins without one and drops the old text.
  const RunningTimer started_new{"XYZ-9", "20002", -1, "new"};
  const RunningTimer switched{"XYZ-9", "20002", -1, std::nullopt};
  // A draft keeps the seconds as they are, 90 here, while the worklog stored for the same run is
  // cut to whole minutes.
  const ordered_json draft =
      ordered_json::parse(R"({"kind":"draft","startedAtMs":)" + std::to_string(started) +
                          R"(,"durationSec":90,"comment":"work"})");
  // The fixed id works because the reset before each row also clears the settings, so numbering
  // begins at 1 again.
  const ordered_json jira = ordered_json::parse(R"({"kind":"jira","worklogId":"tmp_1"})");
  const ordered_json noop = ordered_json::parse(R"({"kind":"noOp"})");
  const std::vector<std::string> saved = {"worklog-saved"};
  // A stop that replaces a timer without an issue keeps its draft.
  const std::vector<std::string> saved_and_kept = {"worklog-saved", "draft-kept"};
  const std::vector<std::string> stored = {"worklog-saved", "pending-writes-changed"};
  // Takes the timer by value and changes the copy, so the shared constants stay as they are for
  // the other rows.
  auto with = [](RunningTimer timer, auto change) {
    change(timer);
    return timer;
  };
  auto view = [&](const std::optional<RunningTimer>& timer) {
    return to_json(timer::clone_timer_state(timer));
  };

  // Some rows are easy to misread. A stop without saving still raises the saved event but stores
  // nothing. Discarding raises no event, yet posts a tray update even when no timer runs. Edits
  // without a timer succeed and do nothing, while assigning a ticket then is an error.
  const std::vector<CommandCase> cases = {
      {"start_timer",
       [](const platform::App& app) {
         return answer_json(commands::start_timer(app, "XYZ-9", "20002", std::nullopt, "new"));
       },
       {{Start::none, nullptr, {}, 1, started_new},
        {Start::with_issue, nullptr, stored, 2, started_new, 1},
        {Start::without_issue, nullptr, saved_and_kept, 2, started_new},
        {Start::key_without_id, nullptr, saved_and_kept, 2, started_new}}},
      {"stop_timer",
       [](const platform::App& app) { return answer_json(commands::stop_timer(app)); },
       {{Start::none, noop, {}, 0, std::nullopt},
        {Start::with_issue, jira, stored, 1, std::nullopt, 1},
        {Start::without_issue, draft, saved, 1, std::nullopt},
        {Start::key_without_id, draft, saved, 1, std::nullopt}}},
      {"stop_timer_no_save",
       [](const platform::App& app) { return answer_json(commands::stop_timer_no_save(app)); },
       {{Start::none, nullptr, {}, 0, std::nullopt},
        {Start::with_issue, nullptr, saved, 1, std::nullopt},
        {Start::without_issue, nullptr, saved, 1, std::nullopt},
        {Start::key_without_id, nullptr, saved, 1, std::nullopt}}},
      {"discard_timer",
       [](const platform::App& app) { return answer_json(commands::discard_timer(app)); },
       {{Start::none, nullptr, {}, 1, std::nullopt},
        {Start::with_issue, nullptr, {}, 1, std::nullopt},
        {Start::without_issue, nullptr, {}, 1, std::nullopt},
        {Start::key_without_id, nullptr, {}, 1, std::nullopt}}},
      {"switch_timer_to_issue",
       [](const platform::App& app) {
         return answer_json(commands::switch_timer_to_issue(app, "XYZ-9", "20002"));
       },
       {{Start::none, nullptr, {}, 1, switched},
        {Start::with_issue, nullptr, stored, 2, switched, 1},
        {Start::without_issue, nullptr, saved_and_kept, 2, switched},
        {Start::key_without_id, nullptr, saved_and_kept, 2, switched}}},
      {"update_timer_start",
       [&](const platform::App& app) {
         // Moves the start back by 5 seconds. Neither an event nor a tray update follows, unlike
         // after an assignment.
         return answer_json(commands::update_timer_start(app, started - 5000));
       },
       {{Start::none, nullptr, {}, 0, std::nullopt},
        {Start::with_issue,
         nullptr,
         {},
         0,
         with(with_issue, [&](auto& x) { x.started_at = started - 5000; })},
        {Start::without_issue,
         nullptr,
         {},
         0,
         with(without_issue, [&](auto& x) { x.started_at = started - 5000; })},
        {Start::key_without_id,
         nullptr,
         {},
         0,
         with(key_without_id, [&](auto& x) { x.started_at = started - 5000; })}}},
      {"update_timer_comment",
       [](const platform::App& app) { return answer_json(commands::update_timer_comment(app, "edited")); },
       {{Start::none, nullptr, {}, 0, std::nullopt},
        {Start::with_issue, nullptr, {}, 0, with(with_issue, [](auto& x) { x.comment = "edited"; })},
        {Start::without_issue, nullptr, {}, 0, with(without_issue, [](auto& x) { x.comment = "edited"; })},
        {Start::key_without_id,
         nullptr,
         {},
         0,
         with(key_without_id, [](auto& x) { x.comment = "edited"; })}}},
      {"assign_ticket_to_active_timer",
       [](const platform::App& app) {
         // Assigning changes key and id and keeps the start and the comment, so the time already
         // run goes to the new issue.
         return answer_json(commands::assign_ticket_to_active_timer(app, "XYZ-9", "20002"));
       },
       {{Start::none, ordered_json{{"error", "no active timer"}}, {}, 0, std::nullopt},
        {Start::with_issue,
         nullptr,
         {"timer-state-changed"},
         1,
         with(with_issue,
              [](auto& x) {
                x.issue_key = "XYZ-9";
                x.issue_id = "20002";
              })},
        {Start::without_issue,
         nullptr,
         {"timer-state-changed"},
         1,
         with(without_issue,
              [](auto& x) {
                x.issue_key = "XYZ-9";
                x.issue_id = "20002";
              })},
        {Start::key_without_id,
         nullptr,
         {"timer-state-changed"},
         1,
         with(key_without_id,
              [](auto& x) {
                x.issue_key = "XYZ-9";
                x.issue_id = "20002";
              })}}},
      {"get_timer_state",
       [this](const platform::App&) { return to_json(commands::get_timer_state(*timer_state)); },
       {{Start::none, view(std::nullopt), {}, 0, std::nullopt},
        {Start::with_issue, view(with_issue), {}, 0, with_issue},
        {Start::without_issue, view(without_issue), {}, 0, without_issue},
        {Start::key_without_id, view(key_without_id), {}, 0, key_without_id}}},
  };

  for (const auto& c : cases) {
    for (const auto& row : c.rows) {
      SCOPED_TRACE(c.command + " / " + start_name(row.start));
      // A fresh store state per row: no timer, no worklog, counters from 1.
      exec(
          "DELETE FROM active_timer; DELETE FROM worklogs; DELETE FROM pending_writes; DELETE FROM "
          "app_settings;");
      // The statement above clears the database only; the copy in memory has to be reset
      // separately, or the state named none would still have a timer.
      timer_state->current.reset();
      if (auto s = starting(row.start)) run_timer(*s);
      // Setting up the timer must not count, so recorded events are cleared and the number of
      // posts is compared by its growth.
      t.backend->clear();
      const std::size_t posts_before = t.backend->posted_count();

      const ordered_json answer = c.run(app());

      // Compared as text, so the order of the keys counts as well.
      EXPECT_EQ(answer.dump(), row.answer.dump());
      EXPECT_EQ(t.backend->event_names(), row.events);
      EXPECT_EQ(t.backend->posted_count() - posts_before, row.tray_posts);
      // Works on a copy, because -1 has to be replaced by the current time and the table itself is
      // constant.
      std::optional<RunningTimer> expected = row.after;
      if (expected && expected->started_at == -1) expected->started_at = now();
      EXPECT_EQ(timer_in_memory(), expected);
      EXPECT_EQ(timer_row(), expected);
      EXPECT_EQ(all_worklogs().size(), row.stored_worklogs);
      // Runs the posted tray updates now, so none is left waiting for the next row.
      t.backend->run_posted();
    }
  }
}

TEST_F(TimerCommandsTest, stop_stores_whole_minutes_from_one_minute_on) {
  struct Case {
    // Time is cut down to whole minutes, not rounded: 119,999 ms give 60 seconds and 150,000 ms
    // give 120. Below 60,000 ms nothing is stored.
    const char* name;
    std::int64_t ran_ms;
    const char* kind;
    std::int64_t stored_seconds;  // -1: nothing stored
  };
  const Case cases[] = {
      {"just_under_a_minute_stores_nothing", 59'999, "noOp", -1},
      {"exactly_a_minute_stores_sixty_seconds", 60'000, "jira", 60},
      {"just_under_two_minutes_stores_the_minute_jira_keeps", 119'999, "jira", 60},
      {"two_minutes_and_a_half_store_two_minutes", 150'000, "jira", 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM worklogs; DELETE FROM pending_writes;");
    run_timer(RunningTimer{"ABC-1", "10001", now() - c.ran_ms, std::nullopt});
    t.backend->clear();
    auto result = commands::stop_timer(app());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(to_json(*result)["kind"], c.kind);
    // Every stop clears the timer and announces the start, stored or not.
    EXPECT_FALSE(timer_in_memory());
    EXPECT_FALSE(timer_row());
    ASSERT_FALSE(t.backend->events().empty());
    // The event comes first in all cases and carries the start of the stopped timer, not its end
    // or length.
    EXPECT_EQ(t.backend->events().front().name, "worklog-saved");
    EXPECT_EQ(t.backend->events().front().payload, now() - c.ran_ms);
    auto rows = all_worklogs();
    if (c.stored_seconds < 0) {
      EXPECT_TRUE(rows.empty());
    } else {
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].duration_sec, c.stored_seconds);
      // The stop only queues the entry; sending it to Jira is left to a later sync pass.
      EXPECT_EQ(rows[0].sync_state, cache::SyncState::pending_create);
    }
  }
}

TEST_F(TimerCommandsTest, failed_store_keeps_the_timer_and_the_next_stop_stores_the_longer_time) {
  const std::int64_t started = now() - 120'000;
  run_timer(RunningTimer{"ABC-1", "10001", started, "work"});
  // The trigger makes the database refuse the worklog with a known text. Being temporary, it
  // belongs to this connection and is not written to the database file.
  exec(
      "CREATE TEMP TRIGGER refuse_worklogs BEFORE INSERT ON worklogs BEGIN SELECT RAISE(ABORT, 'disk is "
      "full'); END;");

  auto failed = commands::stop_timer(app());
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("disk is full"), std::string::npos);
  // Both copies must still hold the timer, or the two minutes already run would be lost.
  EXPECT_EQ(timer_in_memory(), (RunningTimer{"ABC-1", "10001", started, "work"}));
  EXPECT_EQ(timer_row(), timer_in_memory());
  // A stop that failed has no side effects: no event, no tray update and no sync pass.
  EXPECT_TRUE(t.backend->events().empty());
  EXPECT_EQ(t.backend->posted_count(), 0u);
  EXPECT_EQ(t.runner->spawned_count(), 0u);

  exec("DROP TRIGGER refuse_worklogs;");
  // Another minute passes on the kept timer, so the second stop stores 120 + 60 = 180 seconds in a
  // single entry.
  t.clock->advance(60'000);
  auto stopped = commands::stop_timer(app());
  ASSERT_TRUE(stopped) << stopped.error();
  auto rows = all_worklogs();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].duration_sec, 180);
  EXPECT_EQ(t.runner->spawned_count(), 1u);  // the sync pass
}

TEST_F(TimerCommandsTest, stop_whose_row_delete_fails_stores_nothing_so_a_restart_cannot_store_twice) {
  run_timer(RunningTimer{"ABC-1", "10001", now() - 300'000, std::nullopt});
  // Lets the worklog be written but refuses to remove the timer row. If the worklog stayed, the
  // timer loaded after a restart would store the same time again.
  exec(
      "CREATE TEMP TRIGGER keep_timer BEFORE DELETE ON active_timer BEGIN SELECT RAISE(ABORT, 'locked'); "
      "END;");

  auto failed = commands::stop_timer(app());
  ASSERT_FALSE(failed);
  // What a restart would load still runs, and nothing of it was stored yet.
  EXPECT_TRUE(timer_row());
  EXPECT_TRUE(timer_in_memory());
  EXPECT_TRUE(all_worklogs().empty());
  auto counts = cache::pending_write_counts(db());
  ASSERT_TRUE(counts);

  // Once the row can be deleted, the same timer is stored exactly once.
  exec("DROP TRIGGER keep_timer;");
  ASSERT_TRUE(commands::stop_timer(app()));
  EXPECT_EQ(all_worklogs().size(), 1u);
  EXPECT_FALSE(timer_row());
}

TEST_F(TimerCommandsTest, a_stop_whose_any_write_fails_stores_nothing_and_the_timer_keeps_running) {
  // Each row makes one of the stop's writes fail; the recent-issue entry is the
  // fourth of the five (stub, worklog row, pending write, recent entry, timer row).
  struct Case {
    const char* name;
    const char* trigger;
  };
  // Each trigger hits a different step of the stop, so the checks below show that the steps before
  // it are undone as well.
  const Case cases[] = {
      {"issue_stub_refused", "BEFORE INSERT ON issues"},
      {"worklog_row_refused", "BEFORE INSERT ON worklogs"},
      {"pending_write_refused", "BEFORE INSERT ON pending_writes"},
      {"recent_worklog_refused", "BEFORE INSERT ON recent_worklogs"},
      {"timer_row_delete_refused", "BEFORE DELETE ON active_timer"},
  };
  const std::int64_t started = now() - 300'000;
  const RunningTimer running{"ABC-1", "10001", started, "work"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets the same timer again, so each case begins from a known state in memory and in the row.
    run_timer(running);
    // The trigger has the same name in every case, which is why it is dropped at the end of the
    // loop before the next one is created.
    exec(std::string("CREATE TEMP TRIGGER refuse ") + c.trigger +
         " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    t.backend->clear();

    auto failed = commands::stop_timer(app());
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("refused"), std::string::npos) << failed.error();
    EXPECT_EQ(timer_in_memory(), running);
    EXPECT_EQ(timer_row(), running);
    EXPECT_TRUE(all_worklogs().empty());
    // The fallback of -1 can't equal the expected zeros, so a failed read of the counts fails the
    // check instead of passing as an empty queue.
    EXPECT_EQ(cache::pending_write_counts(db()).value_or(cache::PendingWriteCounts{-1, -1}),
              (cache::PendingWriteCounts{0, 0}));
    auto stub = cache::get_issue_by_key(db(), "ABC-1");
    // Two levels: the lookup itself must succeed, and the value inside must be empty, meaning that
    // no stub was left behind.
    ASSERT_TRUE(stub);
    EXPECT_FALSE(stub->has_value());
    auto recent = cache::recent_issues(db(), 10);
    ASSERT_TRUE(recent);
    EXPECT_TRUE(recent->empty());
    EXPECT_TRUE(t.backend->events().empty());
    exec("DROP TRIGGER refuse;");
  }

  // The timer from the last case is still running, so this stop needs no new one. It shows that
  // the failed attempts left nothing that blocks a normal stop.
  ASSERT_TRUE(commands::stop_timer(app()));
  EXPECT_EQ(all_worklogs().size(), 1u);
  EXPECT_EQ(cache::pending_write_counts(db()).value_or(cache::PendingWriteCounts{-1, -1}),
            (cache::PendingWriteCounts{1, 0}));
  EXPECT_FALSE(timer_row());
  EXPECT_FALSE(timer_in_memory());
}

TEST_F(TimerCommandsTest, concurrent_stops_of_one_timer_store_one_worklog) {
  run_timer(RunningTimer{"ABC-1", "10001", now() - 600'000, std::nullopt});
  constexpr int kStops = 32;
  // Holds the threads until all 32 have arrived, so the stops overlap as much as possible.
  std::barrier sync_point(kStops);
  std::vector<std::string> kinds(kStops);
  std::vector<std::thread> threads;
  for (int i = 0; i < kStops; ++i) {
    threads.emplace_back([&, i] {
      sync_point.arrive_and_wait();
      auto result = commands::stop_timer(app());
      // Each thread writes to its own element of a vector that isn't resized, so no lock is
      // needed.
      kinds[i] = result ? std::string(to_json(*result)["kind"]) : "error: " + result.error();
    });
  }
  for (auto& thread : threads) thread.join();
  // One stop takes the timer and stores it; the other 31 find none and answer that there was
  // nothing to do, not an error.
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "jira"), 1);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "noOp"), kStops - 1);
  EXPECT_EQ(all_worklogs().size(), 1u);
  EXPECT_FALSE(timer_row());
}

TEST_F(TimerCommandsTest, edits_racing_with_a_stop_never_bring_the_row_back) {
  // The order of the three calls is left to chance, so the race is repeated to meet more of the
  // possible orders.
  for (int round = 0; round < 20; ++round) {
    exec("DELETE FROM worklogs; DELETE FROM pending_writes;");
    run_timer(RunningTimer{"ABC-1", "10001", now() - 600'000, std::nullopt});
    std::barrier sync_point(3);
    std::thread stopper([&] {
      sync_point.arrive_and_wait();
      ASSERT_TRUE(commands::stop_timer(app()));
    });
    std::thread commenter([&] {
      sync_point.arrive_and_wait();
      // Succeeds in either order: before the stop it edits the timer, after it there is no timer
      // and nothing happens. It must not write the row again from an old copy.
      ASSERT_TRUE(commands::update_timer_comment(app(), "late"));
    });
    std::thread restarter([&] {
      sync_point.arrive_and_wait();
      // Whether the stop sees a start 10 minutes ago or one at least 11 minutes ago, the time is
      // above a minute, so one worklog is expected in both orders.
      ASSERT_TRUE(commands::update_timer_start(app(), now() - 700'000));
    });
    stopper.join();
    commenter.join();
    restarter.join();
    EXPECT_FALSE(timer_in_memory());
    EXPECT_FALSE(timer_row());
    EXPECT_EQ(all_worklogs().size(), 1u);
  }
}

TEST_F(TimerCommandsTest, start_with_the_running_key_and_id_changes_nothing) {
  const RunningTimer running{"ABC-1", "10001", now() - 5000, "keep"};
  run_timer(running);
  // The new start and comment are ignored because key and id match the running timer; otherwise a
  // repeated click would reset the time.
  ASSERT_TRUE(commands::start_timer(app(), "ABC-1", "10001", now(), "other"));
  EXPECT_EQ(timer_in_memory(), running);
  EXPECT_EQ(t.backend->posted_count(), 0u);
  EXPECT_TRUE(t.backend->events().empty());

  const RunningTimer anonymous{std::nullopt, std::nullopt, now() - 5000, std::nullopt};
  run_timer(anonymous);
  // Two missing keys and ids count as equal as well, so a timer without an issue isn't restarted
  // either.
  ASSERT_TRUE(commands::start_timer(app(), std::nullopt, std::nullopt, std::nullopt, std::nullopt));
  EXPECT_EQ(timer_in_memory(), anonymous);
  EXPECT_EQ(t.backend->posted_count(), 0u);
}

TEST_F(TimerCommandsTest, start_with_the_running_key_but_another_id_restarts) {
  run_timer(RunningTimer{"ABC-1", std::nullopt, now() - 5000, std::nullopt});
  // The key matches but the id was missing before, and start compares both, so this counts as a
  // different issue.
  ASSERT_TRUE(commands::start_timer(app(), "ABC-1", "10001", std::nullopt, std::nullopt));
  EXPECT_EQ(timer_in_memory(), (RunningTimer{"ABC-1", "10001", now(), std::nullopt}));
  // The replaced timer ran for 5 seconds, which is below a minute, so no draft is kept and the
  // stop's own event stands alone.
  EXPECT_EQ(t.backend->event_names(), std::vector<std::string>{"worklog-saved"});
}

TEST_F(TimerCommandsTest, switch_to_the_running_key_keeps_the_timer_and_its_id) {
  const RunningTimer running{"ABC-1", "10001", now() - 5000, "c"};
  run_timer(running);
  // Unlike start, switch compares the key alone: the other id is ignored and the running timer
  // keeps 10001.
  ASSERT_TRUE(commands::switch_timer_to_issue(app(), "ABC-1", "99999"));
  EXPECT_EQ(timer_in_memory(), running);
  EXPECT_EQ(t.backend->posted_count(), 0u);
}

// The one-minute boundary holds for a timer without an issue too: exactly 60 s
// gives its draft back, a moment less gives nothing.
TEST_F(TimerCommandsTest, stop_without_an_issue_gives_a_draft_from_exactly_one_minute) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {59'999, "noOp"}, {60'000, "draft"}, {61'000, "draft"}};
  for (const auto& [ran_ms, kind] : cases) {
    run_timer(RunningTimer{std::nullopt, std::nullopt, now() - ran_ms, "meeting"});
    auto result = commands::stop_timer(app());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(to_json(*result)["kind"], kind) << ran_ms;
    // No length makes a worklog without an issue; the time goes back to the caller as a draft or
    // is dropped.
    EXPECT_TRUE(all_worklogs().empty()) << ran_ms;
    EXPECT_FALSE(timer_in_memory()) << ran_ms;
  }
}

TEST_F(TimerCommandsTest, switch_after_an_hour_without_id_keeps_the_draft) {
  run_timer(RunningTimer{std::nullopt, std::nullopt, now() - 3'600'000, "meeting"});
  ASSERT_TRUE(commands::switch_timer_to_issue(app(), "XYZ-9", "20002"));
  // No event about pending writes appears here, since a draft stays local and nothing was queued
  // for Jira.
  EXPECT_EQ(t.backend->event_names(), (std::vector<std::string>{"worklog-saved", "draft-kept"}));
  EXPECT_TRUE(all_worklogs().empty());
  auto kept = cache::take_kept_drafts(db());
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->size(), 1u);
  // 3,600,000 ms are 3600 seconds.
  EXPECT_EQ((*kept)[0].duration_sec, 3600);
  EXPECT_EQ((*kept)[0].comment, "meeting");
  // The new timer starts now and without a comment; the old text stays with the draft.
  EXPECT_EQ(timer_in_memory(), (RunningTimer{"XYZ-9", "20002", now(), std::nullopt}));
}

TEST_F(TimerCommandsTest, stop_writes_an_issue_stub_only_with_key_and_id) {
  run_timer(RunningTimer{"ABC-1", "10001", now() - 90'000, std::nullopt});
  ASSERT_TRUE(commands::stop_timer(app()));
  auto stub = cache::get_issue_by_key(db(), "ABC-1");
  ASSERT_TRUE(stub && *stub);
  // The timer knows just the key and id, so the stub's summary is empty.
  EXPECT_EQ((*stub)->summary, "");
  EXPECT_EQ(all_worklogs().front().issue_key, "ABC-1");

  // The id alone is enough to store the time, but an issue entry needs a key too, so the count
  // stays at the one stub from above.
  run_timer(RunningTimer{std::nullopt, "30003", now() - 90'000, std::nullopt});
  ASSERT_TRUE(commands::stop_timer(app()));
  auto count = cache::count_issues(db());
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 1u);  // no stub without a key

  // Without an id the stop gives a draft, and the key alone leaves no issue entry.
  run_timer(RunningTimer{"KEY-7", std::nullopt, now() - 90'000, std::nullopt});
  ASSERT_TRUE(commands::stop_timer(app()));
  auto missing = cache::get_issue_by_key(db(), "KEY-7");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

TEST_F(TimerCommandsTest, draft_without_comment_carries_null) {
  run_timer(RunningTimer{std::nullopt, std::nullopt, now() - 61'000, std::nullopt});
  auto result = commands::stop_timer(app());
  ASSERT_TRUE(result);
  // A missing comment is sent as null and not left out, and the 61 seconds aren't cut to a minute.
  EXPECT_EQ(to_json(*result).dump(), R"({"kind":"draft","startedAtMs":)" + std::to_string(now() - 61'000) +
                                         R"(,"durationSec":61,"comment":null})");
}

TEST_F(TimerCommandsTest, a_future_start_stops_without_storing_or_a_negative_duration) {
  // The start lies 10 minutes ahead, so the elapsed time would be -600 seconds. It is treated like
  // a run that is too short: the timer ends and nothing is stored.
  run_timer(RunningTimer{"ABC-1", "10001", now() + 600'000, std::nullopt});
  auto result = commands::stop_timer(app());
  ASSERT_TRUE(result);
  EXPECT_EQ(to_json(*result)["kind"], "noOp");
  EXPECT_TRUE(all_worklogs().empty());
  EXPECT_FALSE(timer_in_memory());
}

// A start of INT64_MIN made the stop's elapsed-time subtraction overflow.
TEST_F(TimerCommandsTest, start_outside_the_calendar_is_refused_and_the_timer_is_unchanged) {
  // The values next to the limits, -1 and one past the last writable moment, check the exact
  // range; the two extremes of the type check that no arithmetic overflows on the way.
  for (std::int64_t start : {std::numeric_limits<std::int64_t>::min(), std::int64_t{-1},
                             jira::kLastWritableMs + 1, std::numeric_limits<std::int64_t>::max()}) {
    auto started = commands::start_timer(app(), "ABC-1", "10001", start, std::nullopt);
    ASSERT_FALSE(started) << start;
    EXPECT_EQ(started.error(),
              "startedAtMs " + std::to_string(start) + " is not a date and time from 1970 to 9999");
    // The start is refused before a timer is created, in memory or in the database.
    EXPECT_FALSE(timer_in_memory()) << start;
    EXPECT_FALSE(timer_row()) << start;
  }
  const std::int64_t begun = now() - 120'000;
  run_timer(RunningTimer{"ABC-1", "10001", begun, std::nullopt});
  // Changing the start of a running timer refuses the same extremes and leaves both copies at the
  // old start.
  for (std::int64_t start :
       {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
    ASSERT_FALSE(commands::update_timer_start(app(), start)) << start;
    EXPECT_EQ(timer_in_memory()->started_at, begun);
    EXPECT_EQ(timer_row()->started_at, begun);
  }
  auto stopped = commands::stop_timer(app());
  ASSERT_TRUE(stopped);
  EXPECT_EQ(to_json(*stopped)["kind"], "jira");
  ASSERT_EQ(all_worklogs().size(), 1u);
  // The length still comes from the original start: 120,000 ms give 120 seconds.
  EXPECT_EQ(all_worklogs()[0].duration_sec, 120);
}

TEST_F(TimerCommandsTest, stop_of_a_stored_absurd_start_does_not_overflow) {
  // Sets the timer through the fixture, past the check in the commands, as a value already in the
  // database would be. Subtracting this start from the current time doesn't fit in 64 bits, so the
  // stop needs its own guard and answers that there is nothing to store.
  run_timer(RunningTimer{"ABC-1", "10001", std::numeric_limits<std::int64_t>::min(), std::nullopt});
  auto stopped = commands::stop_timer(app());
  ASSERT_TRUE(stopped);
  EXPECT_EQ(to_json(*stopped)["kind"], "noOp");
  EXPECT_TRUE(all_worklogs().empty());
}

TEST_F(TimerCommandsTest, comment_edit_clears_with_none_and_keeps_an_empty_text) {
  run_timer(RunningTimer{"ABC-1", "10001", now(), "old"});
  // No value removes the comment, while an empty text below is kept as a comment of its own; the
  // row must tell the two apart.
  ASSERT_TRUE(commands::update_timer_comment(app(), std::nullopt));
  EXPECT_EQ(timer_row()->comment, std::nullopt);
  ASSERT_TRUE(commands::update_timer_comment(app(), ""));
  EXPECT_EQ(timer_row()->comment, std::optional<std::string>(""));
}

TEST_F(TimerCommandsTest, failed_row_write_keeps_the_edit_in_memory) {
  run_timer(RunningTimer{"ABC-1", "10001", now(), "old"});
  // Refuses inserts into the timer table, which is how an edit writes its row. The row already
  // there stays readable.
  exec(
      "CREATE TEMP TRIGGER refuse_timer BEFORE INSERT ON active_timer BEGIN SELECT RAISE(ABORT, 'read "
      "only'); END;");
  auto edited = commands::update_timer_comment(app(), "new");
  ASSERT_FALSE(edited);
  EXPECT_NE(edited.error().find("read only"), std::string::npos);
  // An edit changes memory first and doesn't take it back when the write fails, so for a while the
  // two copies differ. A failed stop, in contrast, leaves both as they were.
  EXPECT_EQ(timer_in_memory()->comment, std::optional<std::string>("new"));
  EXPECT_EQ(timer_row()->comment, std::optional<std::string>("old"));

  auto assigned = commands::assign_ticket_to_active_timer(app(), "XYZ-9", "20002");
  ASSERT_FALSE(assigned);
  // An assignment whose write fails announces nothing and posts no tray update, so it reaches no
  // listener.
  EXPECT_EQ(t.backend->posted_count(), 0u);
  EXPECT_TRUE(t.backend->events().empty());
}

TEST_F(TimerCommandsTest, tray_rebuild_runs_the_hook_with_the_state_at_run_time) {
  std::vector<std::optional<RunningTimer>> seen;
  // The hook reads the timer when it runs, not when the update was posted, and takes the state's
  // mutex to do so.
  tray_menu->rebuild = [&](platform::App handle) {
    auto& state = handle.state<timer::TimerState>();
    std::lock_guard lock(state.mutex);
    seen.push_back(state.current);
  };
  ASSERT_TRUE(commands::start_timer(app(), "ABC-1", "10001", std::nullopt, std::nullopt));
  ASSERT_TRUE(commands::discard_timer(app()));
  // Both updates were posted while the loop stood still. When they run, the timer is already
  // discarded, so the first one sees no timer either.
  EXPECT_EQ(t.backend->run_posted(), 2u);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[0]);  // both rebuilds show the latest state
  EXPECT_FALSE(seen[1]);

  // A stopped loop accepts no more work, as during shutdown, so asking for an update then must be
  // harmless and leave nothing to run.
  t.backend->set_loop_stopped(true);
  commands::schedule_tray_menu_rebuild(app());  // dropped without an error
  EXPECT_EQ(t.backend->run_posted(), 0u);
}

TEST_F(TimerCommandsTest, get_timer_state_without_an_issue) {
  run_timer(RunningTimer{std::nullopt, std::nullopt, 1234, "c"});
  // All keys are present even where there is no value, and the start is passed on unchanged.
  EXPECT_EQ(to_json(commands::get_timer_state(*timer_state)).dump(),
            R"({"isRunning":true,"issueKey":null,"issueId":null,"startedAt":1234,"comment":"c"})");
  // Clears the copy in memory only, and that is enough: the answer is built from memory, not from
  // the row.
  timer_state->current.reset();
  EXPECT_EQ(to_json(commands::get_timer_state(*timer_state)).dump(),
            R"({"isRunning":false,"issueKey":null,"issueId":null,"startedAt":null,"comment":null})");
}

}  // namespace
}  // namespace quillo::testing
