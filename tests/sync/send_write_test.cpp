// Sending each kind of write to a fake Jira, with reconciliation and the
// bookkeeping of every outcome.
#include <gtest/gtest.h>

#include <thread>

#include "jira_fixture.h"
#include "platform/diagnostics.h"
#include "sync/events.h"

namespace quillo::sync::test {
namespace {

using SendWrite = JiraFixture;

// With no attempts behind it, a create cannot have left a worklog in Jira yet, so the pass skips
// the duplicate search. Reconciling replaces the row under the temporary id with one under the id
// Jira gave.
TEST_F(SendWrite, first_try_of_a_create_posts_at_once_and_reconciles_the_local_row) {
  const std::string tmp = create("10001", "AB-1", kStart, 1800, "notes");
  run_pass();
  EXPECT_EQ(jira.request_count(Route::ListWorklogs), 0u) << "no search on the first try";
  auto remote = jira.worklogs("10001");
  ASSERT_EQ(remote.size(), 1u);
  auto local = row(remote[0].id);
  ASSERT_TRUE(local);
  EXPECT_EQ(local->sync_state, cache::SyncState::synced);
  EXPECT_FALSE(row(tmp));
  EXPECT_TRUE(writes().empty());
  // The id mapping goes out before the save, so a listener has the real id by the time it hears of
  // the save. Of the two queue events, one follows the write and one closes the pass.
  EXPECT_EQ(t.backend->event_names(),
            (std::vector<std::string>{"worklog-reconciled", "worklog-saved", "pending-writes-changed",
                                      "pending-writes-changed"}));
  EXPECT_EQ(events_named("worklog-reconciled")[0].payload,
            (platform::Json{{"tempId", tmp}, {"realId", remote[0].id}}));
  EXPECT_EQ(events_named("worklog-saved")[0].payload, platform::Json(kStart));
}

TEST_F(SendWrite, writes_made_offline_go_out_in_id_order_exactly_once_when_jira_answers_again) {
  create("10001", "AB-1", kStart, 600);
  create("10002", "CD-2", kStart + 3'600'000, 900);
  create("10001", "AB-1", kStart + 7'200'000, 1200);
  // One dropped request is enough to end the pass: the app goes offline, the second and third
  // create stay untried, and the first keeps its place at the head of the queue with its attempt
  // counted.
  jira.set_route_fault(Route::Any, Fault::of(FaultKind::Drop));
  run_pass();
  EXPECT_FALSE(is_online(t.app));
  EXPECT_EQ(jira.request_count(Route::AddWorklog), 1u);
  auto first = writes().front();
  EXPECT_EQ(first.status, cache::WriteStatus::queued);
  EXPECT_EQ(first.write.attempts, 1);
  EXPECT_FALSE(first.next_attempt_ms.has_value()) << "a transport failure is due again at once";

  jira.clear_faults();
  // Forgetting the earlier requests lets the path check below see just the second round. There the
  // first create is a retry, while the other two are first tries.
  jira.clear_requests();
  probe_and_drain();
  EXPECT_TRUE(is_online(t.app));
  EXPECT_EQ(posted_issue_paths(),
            (std::vector<std::string>{"/rest/api/3/issue/10001/worklog", "/rest/api/3/issue/10002/worklog",
                                      "/rest/api/3/issue/10001/worklog"}));
  auto all = jira.all_worklogs();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].time_spent_seconds, 600u);
  EXPECT_EQ(all[1].time_spent_seconds, 900u);
  EXPECT_EQ(all[2].time_spent_seconds, 1200u);
  EXPECT_TRUE(writes().empty());
  auto changed = events_named("connectivity-changed");
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[0].payload["online"], false);
  EXPECT_EQ(changed[1].payload["online"], true);
}

// The delay is taken from the attempts before this one, and the count is raised by one: a write at
// 9 waits 512 s and is stored with 10, one at -2 waits 1 s and is stored with -1.
TEST_F(SendWrite, failed_write_waits_out_its_backoff) {
  struct Case {
    const char* name;
    std::int64_t attempts;
    std::int64_t delay;
  };
  const Case cases[] = {
      {"first_failure_one_second", 0, 1000},
      {"ninth_attempt_512_seconds", 9, 512'000},
      {"tenth_attempt_ten_minutes", 10, 600'000},
      {"negative_attempts_count_as_zero", -2, 1000},
  };
  std::int64_t start = kStart;
  for (const auto& c : cases) {
    // The previous case leaves its write queued and its events recorded. Both are removed so that
    // one write and two events can be checked for this case alone.
    raw_sql("DELETE FROM pending_writes");
    t.backend->clear();
    create("10001", "AB-1", start += 3'600'000, 600);
    raw_sql("UPDATE pending_writes SET attempts = " + std::to_string(c.attempts));
    jira.fail_next(Fault::with_status(500, "boom"), 1, Route::AddWorklog);
    const std::int64_t now = t.clock->now_ms();
    run_pass();
    auto w = only_write();
    EXPECT_EQ(w.status, cache::WriteStatus::queued) << c.name;
    EXPECT_EQ(w.write.attempts, c.attempts + 1) << c.name;
    EXPECT_EQ(w.next_attempt_ms, now + c.delay) << c.name;
    EXPECT_EQ(w.last_error, "API error (500): boom") << c.name;
    EXPECT_EQ(events_named("pending-writes-changed").size(), 2u)
        << c.name << ": after the failure and at the end";
  }
}

// A long error text ended the program (the scrubber's regex engine recursed
// per character) and, as the write stayed queued, ended it at every start.
TEST_F(SendWrite, long_error_text_from_jira_is_stored_cut_and_scrubbed) {
  create("10001", "AB-1", kStart, 600);
  // The secret stands at the front, inside the part that survives the cut, followed by 60'000
  // characters without a break.
  jira.fail_next(Fault::with_status(500, "token=hunter2 " + std::string(60'000, 'e')), 1, Route::AddWorklog);
  run_pass();
  const auto w = only_write();
  EXPECT_EQ(w.status, cache::WriteStatus::queued);
  const std::string text = w.last_error.value_or("");
  EXPECT_LE(text.size(), platform::MAX_STORED_ERROR_CHARS + 3);
  // Searching backwards from index 0 is a prefix test. The letters after the secret must survive,
  // which shows that the replacement ends at the space.
  EXPECT_EQ(text.rfind("API error (500): token=[redacted] eee", 0), 0u) << text.substr(0, 80);
}

TEST_F(SendWrite, retry_after_holds_a_write_back_until_the_time_jira_asked_for) {
  struct Case {
    const char* name;
    Fault fault;
  };
  // Both answers ask for 120 s, much longer than the 1 s backoff of a first failure, so the stored
  // time has to come from the header.
  Fault unavailable = Fault::with_status(503, "later");
  unavailable.retry_after = "120";
  const Case cases[] = {{"rate_limited", Fault::too_many_requests("120")}, {"unavailable", unavailable}};
  std::int64_t start = kStart;
  for (const auto& c : cases) {
    raw_sql("DELETE FROM pending_writes");
    create("10001", "AB-1", start += 3'600'000, 600);
    jira.fail_next(c.fault, 1, Route::AddWorklog);
    const std::int64_t now = t.clock->now_ms();
    run_pass();
    EXPECT_EQ(only_write().next_attempt_ms, now + 120'000) << c.name;
    jira.clear_requests();
    // After 60 s the write's own backoff is long over, so silence here shows that the header's
    // time is respected.
    t.clock->advance(60'000);
    run_pass();
    EXPECT_EQ(jira.request_count(), 0u) << c.name << ": not before the time Jira gave";
    // The clock now stands exactly at the due time, 120'000 ms after the failure, and that already
    // counts as due.
    t.clock->advance(60'000);
    run_pass();
    EXPECT_TRUE(writes().empty()) << c.name;
  }
}

// 404 is among the permanent refusals, yet for a delete it means the goal is reached: the write
// and the local row both go, and a save is announced.
TEST_F(SendWrite, delete_answered_not_found_counts_as_done) {
  const std::string id = seed_synced("10001", "AB-1", kStart, 600);
  // Emptying the fake takes the worklog away while the local row still names it, as if it had been
  // deleted in Jira meanwhile.
  jira.reset();
  jira.seed_issue(fakes::make_issue("10001", "AB-1", "First"));
  ASSERT_TRUE(cache::delete_worklog_offline(*db, "10001", id).has_value());
  run_pass();
  EXPECT_TRUE(writes().empty());
  EXPECT_FALSE(row(id));
  ASSERT_EQ(events_named("worklog-saved").size(), 1u);
  EXPECT_EQ(events_named("worklog-saved")[0].payload, platform::Json(0)) << "a delete carries no start";
}

TEST_F(SendWrite, update_sends_the_new_values_and_marks_the_row_synced) {
  const std::string id = seed_synced("10001", "AB-1", kStart, 600);
  ASSERT_TRUE(cache::update_worklog_offline(*db, "10001", id, kStart + 60'000, 1250, "edited").has_value());
  run_pass();
  auto remote = jira.worklogs("10001");
  ASSERT_EQ(remote.size(), 1u);
  // 1250 s arrives as 1200: whole minutes, rounded down, since rounding to the nearest would give
  // 1260.
  EXPECT_EQ(remote[0].time_spent_seconds, 1200u);
  EXPECT_EQ(row(id)->sync_state, cache::SyncState::synced);
  EXPECT_TRUE(writes().empty());
  const auto saved = events_named("worklog-saved");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].payload, platform::Json(kStart + 60'000));
}

// Jira answers a text node without a character with 400: an empty comment used
// to be tried three times, marked failed, and never reached Jira.
TEST_F(SendWrite, cleared_comment_reaches_jira_as_an_empty_paragraph) {
  const nlohmann::json empty = jira::adf_from_text("");
  const std::string tmp = create("10001", "AB-1", kStart, 600, "");
  run_pass();
  EXPECT_TRUE(writes().empty());
  auto remote = jira.worklogs("10001");
  ASSERT_EQ(remote.size(), 1u);
  EXPECT_EQ(remote[0].comment, empty);

  // The second half clears the comment of a worklog that already exists. The words go out in a
  // pass of their own so that Jira holds something to clear.
  const std::string id = seed_synced("10002", "CD-2", kStart, 600);
  ASSERT_TRUE(cache::update_worklog_offline(*db, "10002", id, kStart, 600, "words").has_value());
  run_pass();
  ASSERT_TRUE(cache::update_worklog_offline(*db, "10002", id, kStart, 600, "").has_value());
  run_pass();
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(jira.worklogs("10002").at(0).comment, empty) << "clearing a comment clears it in Jira";
}

TEST_F(SendWrite, create_retried_after_a_time_out_adopts_the_worklog_it_made) {
  const std::string tmp = create("10001", "AB-1", kStart, 1800);
  short_timeouts();
  // The fake stores the worklog and withholds its answer until the client's shortened time limit
  // ends the request. The client cannot tell this from a request that never arrived, so the write
  // stays queued with an attempt counted.
  jira.fail_next(Fault::of(FaultKind::ApplyThenHang), 1, Route::AddWorklog);
  run_pass();
  jira.release_hangs();
  EXPECT_FALSE(is_online(t.app));
  ASSERT_EQ(jira.worklogs("10001").size(), 1u) << "Jira made it, the answer was lost";

  // The attempt on record makes the next try search the issue first. Start, duration and author
  // match, so the id found is used as if the post had just returned it.
  probe_and_drain();
  auto remote = jira.worklogs("10001");
  ASSERT_EQ(remote.size(), 1u) << "no second worklog";
  EXPECT_EQ(jira.request_count(Route::AddWorklog), 1u);
  // The local row is reconciled with the match, not deleted.
  auto local = row(remote[0].id);
  ASSERT_TRUE(local);
  EXPECT_EQ(local->sync_state, cache::SyncState::synced);
  EXPECT_EQ(local->duration_sec, 1800);
  EXPECT_EQ(events_named("worklog-reconciled").back().payload,
            (platform::Json{{"tempId", tmp}, {"realId", remote[0].id}}));
  EXPECT_TRUE(writes().empty());
}

TEST_F(SendWrite, duplicate_search_adopts_only_a_close_worklog_of_the_configured_user) {
  struct Case {
    const char* name;
    std::string author;
    std::int64_t start_off_ms;
    std::int64_t duration_off;
    bool account_known;
    bool adopted;
  };
  // The cases bracket the tolerances: a start 30 s off still matches and 61 s does not; a duration
  // 40 s off still matches and 60 s does not.
  const Case cases[] = {
      {"close_worklog_of_the_user_is_adopted", kAccount, 30'000, 40, true, true},
      {"start_61_s_off_is_another_worklog", kAccount, 61'000, 0, true, false},
      {"duration_60_s_off_is_another_worklog", kAccount, 0, 60, true, false},
      {"worklog_of_another_user_is_not_ours", "acc-other", 0, 0, true, false},
      {"without_a_known_account_any_author_matches", "acc-other", 0, 0, false, true},
  };
  std::int64_t start = kStart;
  for (const auto& c : cases) {
    // The reset also clears the request counts, so user, issue and the one candidate worklog are
    // set up anew. The start moves on by an hour, which keeps the case away from local rows left
    // by the one before.
    jira.reset();
    jira.set_myself(fakes::FakeUser{
        .account_id = kAccount, .display_name = "Me", .email_address = std::nullopt, .avatar_urls = {}});
    jira.seed_issue(fakes::make_issue("10001", "AB-1", "First"));
    start += 3'600'000;
    jira.seed_worklog(
        fakes::FakeWorklog{.id = "",
                           .issue_id = "10001",
                           .author_account_id = c.author,
                           .author_display_name = "Someone",
                           .started = jira::format_jira_started(start + c.start_off_ms),
                           .time_spent_seconds = static_cast<std::uint64_t>(1800 + c.duration_off),
                           .comment = std::nullopt});
    {
      // The account id is shared state guarded by its mutex. Without an id the search has no
      // author to compare with and accepts a worklog by anyone.
      std::lock_guard lock(account->mutex);
      account->id = c.account_known ? std::optional<std::string>(kAccount) : std::nullopt;
    }
    create("10001", "AB-1", start, 1800);
    // One attempt on record turns the create into a retry. A first try would post without
    // searching, and the adopted cases would end with two worklogs.
    raw_sql("UPDATE pending_writes SET attempts = 1");
    run_pass();
    EXPECT_EQ(jira.request_count(Route::AddWorklog), c.adopted ? 0u : 1u) << c.name;
    EXPECT_EQ(jira.worklogs("10001").size(), c.adopted ? 1u : 2u) << c.name;
    EXPECT_TRUE(writes().empty()) << c.name;
  }
}

TEST_F(SendWrite, remote_start_that_does_not_parse_matches_nothing_recent) {
  // Author and duration fit exactly, so the unreadable start is the one thing that keeps this
  // worklog from being adopted. It must not fail the search either, or the create would not go
  // out.
  jira.seed_worklog(fakes::FakeWorklog{.id = "",
                                       .issue_id = "10001",
                                       .author_account_id = kAccount,
                                       .author_display_name = "Me",
                                       .started = "yesterday",
                                       .time_spent_seconds = 1800,
                                       .comment = std::nullopt});
  create("10001", "AB-1", kStart, 1800);
  raw_sql("UPDATE pending_writes SET attempts = 1");
  run_pass();
  EXPECT_EQ(jira.request_count(Route::AddWorklog), 1u);
}

// A move creates on the new issue first and deletes on the old one second. Once the create has
// landed, an error answer to the delete does not put the move back in the queue: it ends with a
// warning, and both worklogs exist.
TEST_F(SendWrite, move_whose_old_worklog_is_not_deleted_warns_and_ends_done) {
  const std::string old_id = seed_synced("10001", "AB-1", kStart, 600);
  auto moved = cache::move_worklog_offline(*db, kAccount, "10001", old_id, "AB-1", "10002", "CD-2", kStart,
                                           600, std::nullopt);
  ASSERT_TRUE(moved.has_value());
  jira.fail_next(Fault::with_status(500, "nope"), 1, Route::DeleteWorklog);
  run_pass();
  auto created = jira.worklogs("10002");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(jira.worklogs("10001").size(), 1u);
  EXPECT_EQ(row(old_id)->sync_state, cache::SyncState::synced) << "the old worklog shows again";
  EXPECT_EQ(row(created[0].id)->sync_state, cache::SyncState::synced);
  auto warnings = events_named("sync-warning");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].payload,
            (platform::Json{{"message", "Original worklog still exists on AB-1"}, {"issueKey", "AB-1"}}));
  EXPECT_TRUE(writes().empty());
}

// Unlike an error answer, a lost connection leaves open whether the old worklog is gone, so the
// move stays queued. Its retry has to recognise the worklog made in the first pass and repeat just
// the delete. If the first delete was applied after all, the second finds nothing, which counts as
// done.
TEST_F(SendWrite, move_whose_old_delete_meets_a_network_failure_is_retried_without_a_second_create) {
  struct Case {
    const char* name;
    FaultKind fault;
  };
  const Case cases[] = {{"delete_never_reached_jira", FaultKind::Drop},
                        {"delete_applied_but_answer_lost", FaultKind::ApplyThenDrop}};
  std::int64_t start = kStart;
  for (const auto& c : cases) {
    start += 3'600'000;
    const std::string old_id = seed_synced("10001", "AB-1", start, 600);
    auto moved = cache::move_worklog_offline(*db, kAccount, "10001", old_id, "AB-1", "10002", "CD-2", start,
                                             600, "moved");
    ASSERT_TRUE(moved.has_value());
    // Cleared before the first pass and not between the two, so the count of one post below covers
    // both.
    jira.clear_requests();
    jira.fail_next(Fault::of(c.fault), 1, Route::DeleteWorklog);
    run_pass();
    EXPECT_FALSE(is_online(t.app)) << c.name;
    auto w = only_write();
    EXPECT_EQ(w.write.op, cache::WriteOp::move) << c.name;
    EXPECT_EQ(w.write.worklog_id, old_id) << c.name << ": the retry must still name the old worklog";
    EXPECT_TRUE(events_named("sync-warning").empty()) << c.name;

    probe_and_drain();
    EXPECT_EQ(jira.request_count(Route::AddWorklog), 1u) << c.name;
    for (const auto& wl : jira.worklogs("10001")) EXPECT_NE(wl.id, old_id) << c.name << ": old worklog gone";
    auto on_new = jira.worklogs("10002");
    // The worklog of the earlier case stays on the new issue, an hour away, so counting by start
    // picks out this case's. Each comparison adds 1 or 0.
    std::size_t at_start = 0;
    for (const auto& wl : on_new) at_start += jira::parse_jira_started(wl.started) == start;
    EXPECT_EQ(at_start, 1u) << c.name << ": logged once";
    EXPECT_FALSE(row(old_id)) << c.name;
    EXPECT_TRUE(writes().empty()) << c.name;
    EXPECT_TRUE(events_named("sync-warning").empty()) << c.name;
  }
}

TEST_F(SendWrite, move_create_meeting_a_network_failure_leaves_the_old_worklog_alone) {
  const std::string old_id = seed_synced("10001", "AB-1", kStart, 600);
  ASSERT_TRUE(cache::move_worklog_offline(*db, kAccount, "10001", old_id, "AB-1", "10002", "CD-2", kStart,
                                          600, std::nullopt)
                  .has_value());
  // Here the create is the half that fails. Deleting anyway would leave the time logged on neither
  // issue, so the move must stop before its delete.
  jira.fail_next(Fault::of(FaultKind::Drop), 1, Route::AddWorklog);
  run_pass();
  EXPECT_EQ(jira.request_count(Route::DeleteWorklog), 0u);
  EXPECT_EQ(jira.worklogs("10001").size(), 1u);
  EXPECT_EQ(only_write().status, cache::WriteStatus::queued);
}

TEST_F(SendWrite, write_naming_a_temporary_id_waits_until_its_create_is_reconciled) {
  const std::string tmp = create("10001", "AB-1", kStart, 600);
  const auto create_id = only_write().write.id;
  // The create is being sent when the user edits the worklog again.
  ASSERT_TRUE(cache::mark_pending_write_in_flight(*db, create_id).value_or(false));
  ASSERT_TRUE(cache::update_worklog_offline(*db, "10001", tmp, kStart, 1500, "longer").has_value());
  ASSERT_EQ(writes().size(), 2u);
  ASSERT_TRUE(cache::requeue_pending_write(*db, create_id).has_value());
  // At zero attempts the create posts without a duplicate search. It has the lower id and goes
  // first, and the update must carry the real id by the time the same pass reaches it.
  raw_sql("UPDATE pending_writes SET attempts = 0");
  run_pass();
  auto remote = jira.worklogs("10001");
  ASSERT_EQ(remote.size(), 1u);
  EXPECT_EQ(remote[0].time_spent_seconds, 1500u);
  auto puts = jira.requests(Route::UpdateWorklog);
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].path, "/rest/api/3/issue/10001/worklog/" + remote[0].id);
  EXPECT_TRUE(writes().empty());
}

TEST_F(SendWrite, update_still_naming_a_temporary_id_is_not_sent) {
  const std::string tmp = create("10001", "AB-1", kStart, 600);
  // Turning the create itself into an update leaves no write that could replace the temporary id.
  // Jira does not know that id, so the write has to stay where it is.
  raw_sql("UPDATE pending_writes SET op = 'update', worklog_id = '" + tmp + "'");
  run_pass();
  EXPECT_EQ(jira.request_count(), 0u);
}

TEST_F(SendWrite, refusal_that_retrying_cannot_change_is_given_up_kept_and_sent_again_after_an_edit) {
  const std::string tmp = create("10001", "AB-1", kStart, 600);
  jira.set_route_fault(Route::AddWorklog, Fault::with_status(400, "worklog is invalid"));
  // Three rounds are enough for the write to be given up. The clock moves by the longest backoff,
  // 600'000 ms, so a write still queued is due again in the next round.
  for (int i = 0; i < 3; ++i) {
    run_pass();
    t.clock->advance(600'000);
  }
  auto w = only_write();
  EXPECT_EQ(w.status, cache::WriteStatus::failed);
  EXPECT_EQ(w.last_error, "API error (400): worklog is invalid");
  // Given-up writes are counted apart from waiting ones: none waits, one failed. The payload is
  // compared as text, so the order of its keys counts too.
  EXPECT_EQ(events_named("pending-writes-changed").back().payload.dump(),
            R"({"count":0,"failed":1,"held":false})");
  EXPECT_EQ(get_pending_writes_summary(*db), (PendingWritesPayload{0, 1}));

  jira.clear_requests();
  // A direct pass, a turn of the loop and the runner's jobs each get a chance. The clock is
  // already past the longest backoff, so it is the failed status, not a delay, that holds the
  // write back.
  run_pass();
  sync_loop_turn(t.app);
  t.runner->run_all();
  EXPECT_EQ(jira.request_count(), 0u) << "a given-up write is not retried by itself";

  jira.clear_faults();
  // The edit still names the temporary id, since Jira made no worklog. It revives the failed
  // create instead of queueing an update that could not be sent.
  ASSERT_TRUE(cache::update_worklog_offline(*db, "10001", tmp, kStart, 900, std::nullopt).has_value());
  run_pass();
  EXPECT_TRUE(writes().empty());
  ASSERT_EQ(jira.worklogs("10001").size(), 1u);
  EXPECT_EQ(get_pending_writes_summary(*db), (PendingWritesPayload{0, 0}));
}

TEST_F(SendWrite, refusals_that_may_pass_later_are_retried_without_end) {
  struct Case {
    const char* name;
    int status;
  };
  const Case cases[] = {{"unauthorised", 401}, {"server_timed_out", 408}, {"server_error", 500}};
  std::int64_t start = kStart;
  for (const auto& c : cases) {
    raw_sql("DELETE FROM pending_writes");
    create("10001", "AB-1", start += 3'600'000, 600);
    jira.set_route_fault(Route::AddWorklog, Fault::with_status(c.status));
    // Five rounds go beyond the three that suffice to give up a 400. The fault stays in place, so
    // the write fails in each round and gains one attempt.
    for (int i = 0; i < 5; ++i) {
      run_pass();
      t.clock->advance(600'000);
    }
    EXPECT_EQ(only_write().status, cache::WriteStatus::queued) << c.name;
    EXPECT_EQ(only_write().write.attempts, 5) << c.name;
  }
}

TEST_F(SendWrite, pass_never_sends_one_write_twice) {
  create("10001", "AB-1", kStart, 600);
  // The claim does not stick and the done write cannot be removed, so the same
  // write is due again right after it was sent.
  raw_sql(
      "CREATE TRIGGER unclaim AFTER UPDATE OF status ON pending_writes WHEN NEW.status = 'in_flight' "
      "BEGIN UPDATE pending_writes SET status = 'queued' WHERE id = NEW.id; END;"
      "CREATE TRIGGER keep BEFORE DELETE ON pending_writes BEGIN SELECT RAISE(ABORT, 'kept'); END;");
  run_pass();
  // Neither the status nor the removal can tell the pass that this write is done, so it has to
  // remember by itself what it has sent.
  EXPECT_EQ(jira.request_count(Route::AddWorklog), 1u);
}

TEST_F(SendWrite, draining_the_queue_commits_at_most_once_per_write) {
  for (int i = 0; i < 5; ++i) create("10001", "AB-1", kStart + 3'600'000 * i, 600);
  // Read after the five creates, so that their own commits stay out of the difference. The limit
  // of 6 is one first claim plus five bookings.
  const std::uint32_t before = testing::sqlite_commit_count(db_path());
  run_pass();
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(jira.worklogs("10001").size(), 5u);
  // The first claim, then each write's booking with the claims after it; the
  // writes answered while a commit is under way share the next one.
  EXPECT_LE(testing::sqlite_commit_count(db_path()) - before, 6u);
}

TEST_F(SendWrite, write_claimed_with_a_booking_goes_back_unsent_when_jira_is_gone_meanwhile) {
  create("10001", "AB-1", kStart, 600);
  create("10001", "AB-1", kStart + 3'600'000, 600);
  // While the first create waits for its answer, the app learns that Jira is
  // gone; the answer still arrives.
  jira.fail_next(Fault::delayed(std::chrono::milliseconds(400)), 1, Route::AddWorklog);
  // The helper thread waits until the post has reached the fake, then takes the app offline within
  // the 400 ms before the answer, while the pass is still waiting for it.
  std::thread offline([this] {
    while (jira.request_count(Route::AddWorklog) == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    set_connectivity(t.app, false);
  });
  run_pass();
  offline.join();
  // The first answer is still booked, and the commit that books it also claims the second create.
  // That claim has to be given back once the app is seen to be offline; with 0 attempts, the next
  // try needs no duplicate search.
  EXPECT_EQ(jira.request_count(Route::AddWorklog), 1u);
  auto w = only_write();
  EXPECT_EQ(w.status, cache::WriteStatus::queued);
  EXPECT_EQ(w.write.attempts, 0) << "it never left the machine";
}

TEST_F(SendWrite, done_write_is_followed_by_the_next_in_the_same_pass) {
  const std::string id = seed_synced("10001", "AB-1", kStart, 600);
  create("10002", "CD-2", kStart + 3'600'000, 600);
  ASSERT_TRUE(cache::update_worklog_offline(*db, "10001", id, kStart, 1200, std::nullopt).has_value());
  run_pass();
  EXPECT_TRUE(writes().empty());
  // One event for each of the two finished writes and one at the end of the pass. The create was
  // queued first, so its POST precedes the PUT.
  EXPECT_EQ(events_named("pending-writes-changed").size(), 3u);
  auto requests = jira.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[1].method, "PUT");
}

}  // namespace
}  // namespace quillo::sync::test

namespace quillo::sync::test {
namespace {

TEST_F(SendWrite, retried_create_whose_duplicate_search_fails_waits_instead_of_posting) {
  create("10001", "AB-1", kStart, 1800);
  raw_sql("UPDATE pending_writes SET attempts = 1");
  // The search fails here, not the post. Its error is booked as the write's own, with the same
  // backoff as a refused post.
  jira.fail_next(Fault::with_status(500, "search down"), 1, Route::ListWorklogs);
  run_pass();
  EXPECT_EQ(jira.request_count(Route::AddWorklog), 0u) << "unknown whether it exists: no blind create";
  auto w = only_write();
  EXPECT_EQ(w.status, cache::WriteStatus::queued);
  EXPECT_EQ(w.last_error, "API error (500): search down");
  // The one attempt on record doubles the first delay of 1000 ms once.
  EXPECT_EQ(w.next_attempt_ms, t.clock->now_ms() + 2000);
}

TEST_F(SendWrite, retried_move_back_onto_its_old_issue_does_not_adopt_the_worklog_it_deletes) {
  const std::string old_id = seed_synced("10001", "AB-1", kStart, 600);
  // With issue, start and duration unchanged, the old worklog is a perfect match for the duplicate
  // search. Adopting it and then deleting it as the old half of the move would leave Jira with
  // nothing, so the search has to pass over the id that the move replaces.
  auto moved = cache::move_worklog_offline(*db, kAccount, "10001", old_id, "AB-1", "10001", "AB-1", kStart,
                                           600, std::nullopt);
  ASSERT_TRUE(moved.has_value());
  raw_sql("UPDATE pending_writes SET attempts = 1");
  run_pass();
  auto remote = jira.worklogs("10001");
  ASSERT_EQ(remote.size(), 1u) << "the old one deleted, a new one made";
  EXPECT_NE(remote[0].id, old_id);
  EXPECT_TRUE(row(remote[0].id));
  EXPECT_FALSE(row(old_id));
}

// A Jira that echoes the request back in its error answers: what is stored as the
// write's last error holds neither the credential nor the whole body.
TEST_F(SendWrite, jira_echoing_the_credentials_leaves_no_secret_in_the_stored_error) {
  const std::string pair = "me@example.com:token-123";
  const std::string basic = jira::base64_encode(pair);
  // The body carries the credential in two forms, encoded as in the Basic header and plain as a
  // user field, so scrubbing one form is not enough. The padding pushes the body past the stored
  // length.
  const std::string echo = R"({"errorMessages":["no"],"headers":{"Authorization":"Basic )" + basic +
                           R"("},"user":")" + pair + R"(","padding":")" + std::string(5000, 'x') + R"("})";
  // A 400 is a refusal for good, while 401 and 500 are retried. The stored text has to be scrubbed
  // either way, with the status still readable.
  for (int status : {400, 401, 500}) {
    raw_sql("DELETE FROM pending_writes");
    create("10001", "AB-1", kStart + status, 600);
    jira.fail_next(Fault::with_status(status, echo), 1, Route::AddWorklog);
    run_pass();
    const auto error = only_write().last_error.value_or("");
    EXPECT_EQ(error.find("token-123"), std::string::npos) << status << ": " << error;
    EXPECT_EQ(error.find(basic), std::string::npos) << status;
    EXPECT_NE(error.find("API error (" + std::to_string(status) + ")"), std::string::npos) << status;
    EXPECT_LE(error.size(), platform::MAX_STORED_ERROR_CHARS + 3) << status;
  }
}

// Worklog A is synced; B, 30 s later and as long, is created while Jira refuses
// connections. The refused try reached nothing, so B's next try posts; and even
// as a retry, the duplicate search does not take A, which A's row holds.
TEST_F(SendWrite, lookalike_worklog_held_by_another_row_is_never_adopted) {
  struct Case {
    const char* name;
    bool force_retry;  // B's earlier try counts as one that may have been applied
  };
  for (const Case& c :
       {Case{"refused_connection_is_no_try", false}, Case{"retry_skips_the_held_worklog", true}}) {
    jira.reset();
    jira.set_myself(fakes::FakeUser{
        .account_id = kAccount, .display_name = "Me", .email_address = std::nullopt, .avatar_urls = {}});
    jira.seed_issue(fakes::make_issue("10001", "AB-1", "First"));
    raw_sql("DELETE FROM worklogs; DELETE FROM pending_writes;");
    const std::string a = seed_synced("10001", "AB-1", kStart, 1800);
    const std::string b = create("10001", "AB-1", kStart + 30'000, 1800, "B");

    write_config("http://127.0.0.1:1");  // nothing listens there: the connection is refused
    // A refused connection is known to have sent nothing, in contrast to a dropped one, so it
    // takes the app offline without counting an attempt.
    run_pass();
    EXPECT_FALSE(is_online(t.app)) << c.name;
    EXPECT_EQ(only_write().write.attempts, 0) << c.name << ": a request never sent is no attempt";
    // With an attempt on record the search runs, and A fits: 30 s apart is inside the tolerance
    // and the durations are equal. What rules A out is that another local row already stands for
    // it.
    if (c.force_retry) raw_sql("UPDATE pending_writes SET attempts = 1");

    write_config(jira.base_url());
    probe_and_drain();
    EXPECT_TRUE(writes().empty()) << c.name;
    auto remote = jira.worklogs("10001");
    ASSERT_EQ(remote.size(), 2u) << c.name << ": B was posted, not merged into A";
    EXPECT_EQ(jira.request_count(Route::AddWorklog), 1u) << c.name;
    // Had A been taken for B, B's start or comment would show up in this row.
    auto a_row = row(a);
    ASSERT_TRUE(a_row) << c.name;
    EXPECT_EQ(a_row->started_at_ms, kStart) << c.name;
    EXPECT_EQ(a_row->comment, std::nullopt) << c.name;
    const std::string b_id = remote[0].id == a ? remote[1].id : remote[0].id;
    auto b_row = row(b_id);
    ASSERT_TRUE(b_row) << c.name;
    EXPECT_EQ(b_row->started_at_ms, kStart + 30'000) << c.name;
    EXPECT_EQ(b_row->comment, std::optional<std::string>("B")) << c.name;
    EXPECT_FALSE(row(b)) << c.name << ": the temporary row was reconciled";
  }
}

// A create's first try reaches Jira but its answer is lost (or it is refused
// unapplied); a range fetch then stores what Jira holds before the retry. The
// retry adopts only a fetched copy of its own worklog: one that matches it and
// that Jira made at or after the first try, by the account.
TEST_F(SendWrite, fetched_copy_of_a_create_is_adopted_on_retry_and_a_lookalike_never) {
  struct Case {
    const char* name;
    FaultKind first_try;               // what became of the create's first try
    std::optional<std::string> other;  // author of a lookalike Jira held already (none: no lookalike)
    std::int64_t other_made_ms;        // when Jira made the lookalike, from the first try
    bool adopted;
  };
  // In the first case the worklog in Jira is the create's own. The second case's lookalike was
  // made 60 s before the first try and cannot come from it; the third's was made 1 s after, but by
  // another account.
  const Case cases[] = {
      {"own_worklog_fetched_before_the_retry", FaultKind::ApplyThenHang, std::nullopt, 0, true},
      {"older_lookalike_of_the_account", FaultKind::Drop, kAccount, -60'000, false},
      {"colleagues_worklog_made_after_the_first_try", FaultKind::Drop, "acc-other", 1'000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    jira.reset();
    jira.set_myself(fakes::FakeUser{
        .account_id = kAccount, .display_name = "Me", .email_address = std::nullopt, .avatar_urls = {}});
    jira.seed_issue(fakes::make_issue("10001", "AB-1", "First"));
    raw_sql("DELETE FROM worklogs; DELETE FROM pending_writes;");
    const std::int64_t first_try = t.clock->now_ms();
    // The lookalike shares the create's start, duration and comment, so its author and the time
    // Jira made it are what tells the two apart.
    if (c.other)
      jira.seed_worklog(
          fakes::FakeWorklog{.id = "",
                             .issue_id = "10001",
                             .author_account_id = *c.other,
                             .author_display_name = "Someone",
                             .started = jira::format_jira_started(kStart),
                             .time_spent_seconds = 1800,
                             .comment = jira::adf_from_text("notes"),
                             .created = jira::format_jira_started(first_try + c.other_made_ms)});
    const std::string tmp = create("10001", "AB-1", kStart, 1800, "notes");
    jira.fail_next(Fault::of(c.first_try), 1, Route::AddWorklog);
    run_pass();
    jira.release_hangs();
    EXPECT_FALSE(is_online(t.app));
    EXPECT_EQ(only_write().write.attempts, 1);

    // The range fetch stores every worklog Jira holds now, as synced rows.
    const auto held = jira.worklogs("10001");
    ASSERT_EQ(held.size(), 1u);
    // The worklog now has a row under its Jira id beside the create's temporary row. In the
    // adopted case both stand for the same worklog and must become one, so a rule that skipped all
    // worklogs already held by a row would post a duplicate here.
    ASSERT_TRUE(cache::replace_synced_worklogs(
        *db, "10001",
        {cache::FetchedWorklog{held[0].id, "10001", "AB-1", held[0].author_account_id, kStart, 1800,
                               "notes"}}));

    probe_and_drain();
    EXPECT_TRUE(writes().empty());
    // The first try is counted even when it was dropped, so 1 means adopted and 2 means posted
    // again.
    EXPECT_EQ(jira.request_count(Route::AddWorklog), c.adopted ? 1u : 2u);
    const auto remote = jira.worklogs("10001");
    ASSERT_EQ(remote.size(), c.adopted ? 1u : 2u);
    EXPECT_FALSE(row(tmp)) << "the temporary row was reconciled";
    const std::string own =
        c.adopted ? held[0].id : (remote[0].id == held[0].id ? remote[1].id : remote[0].id);
    auto own_row = row(own);
    ASSERT_TRUE(own_row);
    EXPECT_EQ(own_row->sync_state, cache::SyncState::synced);
    // The final row keeps the temporary id as its client id, whether it was adopted or posted
    // anew.
    EXPECT_EQ(own_row->client_id, std::optional<std::string>(tmp));
    EXPECT_EQ(own_row->comment, std::optional<std::string>("notes"));
    EXPECT_EQ(cache::worklogs_in_range(*db, INT64_MIN, INT64_MAX)->size(), remote.size())
        << "one local row per worklog in Jira";
    if (!c.adopted) {
      auto other_row = row(held[0].id);
      ASSERT_TRUE(other_row);
      EXPECT_EQ(other_row->author_account_id, *c.other);
    }
  }
}

// A delete queued while an update of the same worklog is on its way.
TEST_F(SendWrite, update_landing_after_a_delete_was_queued_keeps_the_worklog_hidden) {
  const std::string id = seed_synced("10001", "AB-1", kStart, 600);
  ASSERT_TRUE(cache::update_worklog_offline(*db, "10001", id, kStart, 1200, "edited").has_value());
  // The delay keeps the update on its way long enough for the delete to be queued. The 503 then
  // keeps the delete in the queue: the same pass goes on to it after the update, and a success
  // would remove the state checked below.
  jira.fail_next(Fault::delayed(std::chrono::milliseconds(300)), 1, Route::UpdateWorklog);
  jira.fail_next(Fault::with_status(503, "busy"), 1, Route::DeleteWorklog);
  std::thread pass([this] { run_pass(); });
  // Waits until the update has arrived, for at most 400 sleeps of 5 ms, about 2 s, so a pass that
  // sends nothing cannot hang the test here.
  for (int i = 0; i < 400 && jira.request_count(Route::UpdateWorklog) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(cache::delete_worklog_offline(*db, "10001", id).has_value());
  pass.join();

  EXPECT_EQ(jira.worklogs("10001").at(0).time_spent_seconds, 1200u) << "the update landed";
  // A landed update otherwise marks its row synced. With a delete still queued the row has to stay
  // hidden, or the worklog would show again until the delete gets through.
  ASSERT_TRUE(row(id));
  EXPECT_EQ(row(id)->sync_state, cache::SyncState::pending_delete)
      << "landing the update did not undo the delete";
  auto listed = cache::worklogs_for_issue_id(*db, "10001");
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
  ASSERT_EQ(writes().size(), 1u);
  EXPECT_EQ(writes()[0].write.op, cache::WriteOp::remove);
}

// A refused delete ends differently from a refused create: the write is removed instead of kept as
// failed, and the row returns to synced with the values Jira still holds.
TEST_F(SendWrite, delete_refused_for_good_warns_and_shows_the_worklog_again) {
  const std::string id = seed_synced("10001", "AB-1", kStart, 600);
  ASSERT_TRUE(cache::delete_worklog_offline(*db, "10001", id).has_value());
  jira.set_route_fault(Route::DeleteWorklog, Fault::with_status(403, "You do not have the permission"));
  for (int i = 0; i < 3; ++i) {
    run_pass();
    t.clock->advance(600'000);
  }
  EXPECT_TRUE(writes().empty());
  ASSERT_TRUE(row(id));
  EXPECT_EQ(row(id)->sync_state, cache::SyncState::synced);
  EXPECT_EQ(row(id)->duration_sec, 600) << "what Jira holds";
  auto warnings = events_named("sync-warning");
  // Three rounds give one warning: it belongs to giving up the delete, not to each try.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].payload["issueKey"], "AB-1");
  EXPECT_NE(warnings[0].payload["message"].get<std::string>().find("refused to delete"), std::string::npos);
  ASSERT_EQ(jira.worklogs("10001").size(), 1u);
}

}  // namespace
}  // namespace quillo::sync::test
