/*
 * Tests a program's start-up and exit: the command line and data folder first, then the shared
 * states, then the windows and tray that the set-up builds. ShellFixture supplies a database and
 * the states of a first start, and a restart is imitated by calling create_managed_states again on
 * the same database. The later tests build a HeadlessApp from the fixture's backend, runner, clock
 * and sleeper, so that the test itself decides when posted and spawned work runs. Tests that look
 * at the tray menu after a timer change must run the posted work first, and parts that setup_app
 * or the ticker hand back are stopped before the app goes away.
 */
#include "shell/startup.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <thread>

#include "cache/active_timer.h"
#include "cache/issues.h"
#include "cache/pending_writes.h"
#include "cache/settings.h"
#include "cache/worklogs.h"
#include "commands/timer_commands.h"
#include "commands/window_commands.h"
#include "commands/worklog_commands.h"
#include "shell_fixture.h"

namespace quillo::shell {
namespace {

using quillo::testing::ShellFixture;
using quillo::testing::TempDir;

// The lookup owns its map, moved into the closure, so it stays valid after the caller's temporary
// is gone. An unset name gives nullopt, which the code under test can tell from a variable that is
// set but empty.
platform::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    // The map's default comparison takes only std::string keys, so the view has to be copied into
    // a string for the search.
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(DataFolder, follows_xdg_data_home_then_home_then_working_directory) {
  // HOME is set as well, so this shows that XDG_DATA_HOME wins over it and not merely that it is
  // read.
  EXPECT_EQ(database_path(env_of({{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/h"}})),
            "/x/data/com.hourlens.app/hourlens.db");
  EXPECT_EQ(database_path(env_of({{"HOME", "/h"}})), "/h/.local/share/com.hourlens.app/hourlens.db");
  // With neither variable set the result is a relative path, so it depends on the folder the
  // program was started in.
  EXPECT_EQ(data_folder(env_of({})), "./com.hourlens.app");
}

// One command line and what parsing it gives. When ok is false the line is refused as a whole and
// the test returns before it compares headless and port, so their values in such rows mean
// nothing.
struct LineCase {
  const char* name;
  std::vector<std::string> args;
  bool ok;
  bool headless;
  int port;
};

// Rows print by name in test output.
void PrintTo(const LineCase& row, std::ostream* out) { *out << row.name; }

class CommandLineParsing : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineParsing, reads_headless_and_bridge_port) {
  const auto& c = GetParam();
  auto line = parse_command_line(c.args);
  // This has to be an assertion that ends the test: if a row expected to parse were refused, the
  // lines below would dereference an empty result.
  ASSERT_EQ(line.has_value(), c.ok);
  if (!c.ok) return;
  EXPECT_EQ(line->headless, c.headless);
  EXPECT_EQ(line->bridge_port, c.port);
}

// The port may follow its flag as the next argument or be joined with an equals sign. PortTooLarge
// uses 70000, above 65535, the highest TCP port, and is refused rather than cut down to 16 bits.
// PortJoined gives 0, which is also the port without the flag, so that row shows that the joined
// form is accepted.
INSTANTIATE_TEST_SUITE_P(
    Rows, CommandLineParsing,
    ::testing::Values(LineCase{"Nothing", {}, true, false, 0},
                      LineCase{"Headless", {"--headless"}, true, true, 0},
                      LineCase{"PortSeparate", {"--headless", "--bridge-port", "4100"}, true, true, 4100},
                      LineCase{"PortJoined", {"--bridge-port=0"}, true, false, 0},
                      LineCase{"PortMissing", {"--bridge-port"}, false, false, 0},
                      LineCase{"PortNotNumber", {"--bridge-port", "x1"}, false, false, 0},
                      LineCase{"PortTooLarge", {"--bridge-port", "70000"}, false, false, 0},
                      LineCase{"UnknownFlag", {"--verbose"}, false, false, 0}),
    [](const auto& row) { return std::string(row.param.name); });

// The desktop entry starts the program with the link it was opened for.
TEST(CommandLineParsing, takes_one_link_of_the_applications_scheme) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool ok;
    std::optional<std::string> link;
  };
  const Case cases[] = {
      {"link alone", {"quillo://open?view=reports"}, true, "quillo://open?view=reports"},
      {"link after the flags", {"--headless", "QUILLO://x"}, true, "QUILLO://x"},
      {"another scheme", {"https://example.com/"}, false, std::nullopt},
      {"two links", {"quillo://a", "quillo://b"}, false, std::nullopt},
      {"link with white space", {"quillo://a b"}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto line = parse_command_line(c.args);
    ASSERT_EQ(line.has_value(), c.ok) << c.name;
    // A refused line has no link to compare; its row is settled by the assertion above.
    if (line) {
      EXPECT_EQ(line->deep_link, c.link) << c.name;
    }
  }
}

TEST_F(ShellFixture, first_start_has_initial_states) {
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "hourlens.db"));
  EXPECT_FALSE(states_.timer->current.has_value());
  EXPECT_EQ(states_.sync_status->cached_count, 0U);
  EXPECT_FALSE(states_.sync_status->last_synced_at.has_value());
  EXPECT_FALSE(states_.sync_status->is_syncing);
  EXPECT_FALSE(states_.account->id.has_value());
  EXPECT_EQ(states_.widget_format->format, commands::WidgetFormatKind::hh_mm_ss);
  EXPECT_TRUE(states_.connectivity->online);
  EXPECT_EQ(states_.connectivity->since, 0);
  EXPECT_FALSE(states_.pending_oauth->payload.has_value());
  // The flag is looked up through the app, and the pointer is asserted because the next line
  // dereferences it.
  ASSERT_NE(test_.app.try_state<commands::MainMinimizedFlag>(), nullptr);
  EXPECT_FALSE(test_.app.try_state<commands::MainMinimizedFlag>()->minimized.load());
  // Comparing addresses rather than contents shows that the app hands out the very objects held in
  // states_. A copy would hold equal values at first and then drift apart as soon as a command
  // changed one of them.
  EXPECT_EQ(test_.app.try_state<cache::Database>(), states_.db.get());
  EXPECT_EQ(test_.app.try_state<timer::TimerState>(), states_.timer.get());
  EXPECT_EQ(test_.app.try_state<commands::VisibleTicketList>(), states_.visible.get());
  EXPECT_EQ(test_.app.try_state<commands::SyncStatus>(), states_.sync_status.get());
  EXPECT_EQ(test_.app.try_state<jira::CurrentAccountId>(), states_.account.get());
  EXPECT_EQ(test_.app.try_state<commands::WidgetFormat>(), states_.widget_format.get());
  EXPECT_EQ(test_.app.try_state<sync::Connectivity>(), states_.connectivity.get());
  EXPECT_EQ(test_.app.try_state<commands::PendingOauth>(), states_.pending_oauth.get());
  EXPECT_EQ(test_.app.try_state<sync::SyncPassFlag>(), states_.sync_pass.get());
  EXPECT_FALSE(states_.sync_pass->running.load());
  EXPECT_EQ(test_.app.try_state<commands::RangeMemo>(), states_.range_memo.get());
  EXPECT_EQ(test_.app.try_state<platform::TrayMenuHook>(), states_.tray_menu.get());
  // missing_states reports by name and require_states throws; with everything registered the list
  // must be empty and the call must return.
  EXPECT_TRUE(missing_states(test_.app).empty());
  EXPECT_NO_THROW(require_states(test_.app));
}

TEST(StateCheck, startup_ends_naming_every_state_that_is_missing) {
  quillo::testing::TestApp bare;
  // The comparison is of whole vectors, so the order of the names counts too. A newly required
  // state has to be added here at its place in the list.
  EXPECT_EQ(
      missing_states(bare.app),
      (std::vector<std::string>{"timer", "visible tickets", "database", "sync status", "account id",
                                "widget format", "connectivity", "pending sign-in", "main minimized flag",
                                "sync pass flag", "range memo", "tray menu hook"}));
  // Two states are registered, the first of the list and one from near its end. The message must
  // then begin with "visible tickets", the second name, and must no longer contain "range memo".
  bare.app.manage(std::make_shared<timer::TimerState>());
  bare.app.manage(std::make_shared<commands::RangeMemo>());
  try {
    require_states(bare.app);
    // Reached only if require_states returns, which would mean that start-up carries on without
    // the states it needs.
    ADD_FAILURE() << "start-up went on without its states";
  } catch (const StartupPanic& e) {
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The comma at the end of the text shows that further names follow the first.
    EXPECT_EQ(std::string(e.what()).rfind("Failed to setup app: state not registered: visible tickets, ", 0),
              0u)
        << e.what();
    EXPECT_EQ(std::string(e.what()).find("range memo"), std::string::npos) << e.what();
  }
}

TEST_F(ShellFixture, restart_restores_timer_settings_and_requeues_in_flight_writes) {
  auto& db = *states_.db;
  ASSERT_TRUE(cache::save_active_timer(db, "A-1", "10", 1'699'999'000'000, "note"));
  // The stored numbers carry signs on purpose: "+42" must be read as 42, and "-5" is kept as a
  // time because last_synced_at is signed.
  ASSERT_TRUE(cache::set_setting(db, "last_cached_count", "+42"));
  ASSERT_TRUE(cache::set_setting(db, "last_synced_at", "-5"));
  ASSERT_TRUE(cache::set_setting(db, "account_id", "acc-1"));
  // Each saved worklog leaves one write in the queue. Two are needed so that one can be marked in
  // flight while the other serves as the control.
  ASSERT_TRUE(commands::save_new_worklog(test_.app, db, "10", 1'699'000'000'000, 600, "first"));
  ASSERT_TRUE(commands::save_new_worklog(test_.app, db, "10", 1'699'100'000'000, 600, "second"));
  auto writes = cache::list_pending_writes(db);
  ASSERT_TRUE(writes);
  ASSERT_EQ(writes->size(), 2U);
  const auto in_flight_id = writes->front().write.id;
  const auto queued_id = writes->back().write.id;
  // This leaves the database as a program would that ended while the write was being sent.
  ASSERT_TRUE(cache::mark_pending_write_in_flight(db, in_flight_id));

  // The restart: new states are built from the same database, so what they hold was read back from
  // storage and not carried over in memory.
  auto again = create_managed_states(states_.db);
  ASSERT_TRUE(again.timer->current.has_value());
  EXPECT_EQ(*again.timer->current, (timer::RunningTimer{"A-1", "10", 1'699'999'000'000, "note"}));
  EXPECT_EQ(again.sync_status->cached_count, 42U);
  EXPECT_EQ(again.sync_status->last_synced_at, -5);
  EXPECT_EQ(again.account->id, "acc-1");
  auto requeued = cache::get_pending_write(db, in_flight_id);
  // Two levels are checked, first that the query worked and then that the row exists, before
  // either is dereferenced.
  ASSERT_TRUE(requeued && requeued->has_value());
  EXPECT_EQ((*requeued)->status, cache::WriteStatus::queued);
  // The interrupted send counts as one attempt, while the write that was still waiting stays at 0.
  // Requeuing must therefore touch in-flight rows alone.
  EXPECT_EQ((*requeued)->write.attempts, 1);
  auto untouched = cache::get_pending_write(db, queued_id);
  ASSERT_TRUE(untouched && untouched->has_value());
  EXPECT_EQ((*untouched)->write.attempts, 0);
}

// The settings are given as raw text, the way the database stores them. A count that can't be read
// becomes 0, while a time that can't be read becomes nullopt, since 0 would be a real time.
struct BadSettingCase {
  const char* name;
  const char* count;
  const char* synced;
  std::uint32_t expected_count;
  std::optional<std::int64_t> expected_synced;
};

// Rows print by name in test output.
void PrintTo(const BadSettingCase& row, std::ostream* out) { *out << row.name; }

class StoredSettings : public ShellFixture, public ::testing::WithParamInterface<BadSettingCase> {};

// Both settings are written first and the states are then built again, because the fixture's own
// states were made before these values existed. Each setting falls back on its own: in
// NegativeCount the count "-1" gives 0 while "12" beside it is still read as 12.
TEST_P(StoredSettings, unparsable_values_give_defaults) {
  const auto& c = GetParam();
  ASSERT_TRUE(cache::set_setting(*states_.db, "last_cached_count", c.count));
  ASSERT_TRUE(cache::set_setting(*states_.db, "last_synced_at", c.synced));
  auto again = create_managed_states(states_.db);
  EXPECT_EQ(again.sync_status->cached_count, c.expected_count);
  EXPECT_EQ(again.sync_status->last_synced_at, c.expected_synced);
}

// CountAboveU32 is 2 to the power of 32, one more than the largest 32-bit count, 4294967295. It
// must give the default 0 and not be clamped to that maximum. LonePlus shows that a sign without
// digits is no number, although "+7" is read as 7.
INSTANTIATE_TEST_SUITE_P(Rows, StoredSettings,
                         ::testing::Values(BadSettingCase{"Letters", "abc", "x", 0, std::nullopt},
                                           BadSettingCase{"NegativeCount", "-1", "12", 0, 12},
                                           BadSettingCase{"LonePlus", "+", "+7", 0, 7},
                                           BadSettingCase{"CountAboveU32", "4294967296", "", 0,
                                                          std::nullopt}),
                         [](const auto& row) { return std::string(row.param.name); });

// A timer at the moment of exit. elapsed_ms is how long it has run by the test clock, and
// stored_writes is how many worklogs must wait in the queue afterwards.
struct ExitCase {
  const char* name;
  std::optional<std::string> issue_id;
  std::int64_t elapsed_ms;
  std::int64_t stored_writes;
};

// Rows print by name in test output.
void PrintTo(const ExitCase& row, std::ostream* out) { *out << row.name; }

class ExitRequest : public ShellFixture, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitRequest, stops_a_running_timer_with_save) {
  const auto& c = GetParam();
  // The start time is counted back from the test clock, so a run of 120'000 ms is exactly two
  // minutes however slow the machine is.
  const std::int64_t now = test_.clock->now_ms();
  {
    // The running timer is shared state and is changed under its mutex. The block ends the lock
    // before the exit path, which works on the same state, is called.
    std::lock_guard lock(states_.timer->mutex);
    states_.timer->current = timer::RunningTimer{"A-1", c.issue_id, now - c.elapsed_ms, std::nullopt};
  }
  // The database row is given the same timer as the memory, so that the test can see both being
  // cleared. A row left behind would bring the timer back at the next start.
  ASSERT_TRUE(cache::save_active_timer(*states_.db, "A-1", c.issue_id, now - c.elapsed_ms, std::nullopt));
  save_running_timer_on_exit(test_.app);
  save_running_timer_on_exit(test_.app);  // a second request finds no timer
  // Runs whatever the exit path handed to the runner, so that the checks below see the final
  // state.
  test_.runner->run_all();
  EXPECT_FALSE(states_.timer->current.has_value());
  auto row = cache::load_active_timer(*states_.db);
  ASSERT_TRUE(row);
  // The query itself has succeeded by now; this says that it found no stored timer.
  EXPECT_FALSE(row->has_value());
  auto counts = cache::pending_write_counts(*states_.db);
  ASSERT_TRUE(counts);
  // The exit was requested twice, so a count of 1 in the first row also shows that the worklog
  // isn't stored a second time.
  EXPECT_EQ(counts->pending, c.stored_writes);
}

// The rows lie on both sides of one minute: 120'000 ms with an issue is stored, 30'000 ms with the
// same issue is not. A long run without an issue is dropped too, yet in each row the timer itself
// is cleared.
INSTANTIATE_TEST_SUITE_P(Rows, ExitRequest,
                         ::testing::Values(ExitCase{"WithIssueOverAMinuteQueuesTheWorklog", "10", 120'000, 1},
                                           ExitCase{"WithoutIssueStoresNothing", std::nullopt, 120'000, 0},
                                           ExitCase{"UnderAMinuteStoresNothing", "10", 30'000, 0}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ShellFixture, exit_request_without_timer_does_nothing) {
  save_running_timer_on_exit(test_.app);
  auto counts = cache::pending_write_counts(*states_.db);
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->pending, 0);
}

TEST(ContextThread, runs_with_an_eight_mebibyte_stack) {
  std::size_t stack = 0;
  // The body writes to a local of the test by reference, which works because the call comes back
  // after the body has run.
  auto ran = run_on_thread_with_stack(kContextStackBytes, [&] {
    pthread_attr_t attributes;
    // pthread_getattr_np, a GNU extension, reads the attributes of the thread as it runs, not
    // those asked for. A failed assertion in here leaves only the lambda; stack then stays 0 and
    // the size check below fails.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
  });
  ASSERT_TRUE(ran);
  // At least, not exactly, 8388608 bytes, since the system may round a stack size up.
  EXPECT_GE(stack, 8U * 1024 * 1024);
}

// An exception that leaves a thread's own function ends the process through std::terminate. It has
// to be caught on the new thread and thrown again on the calling one, with its type kept.
TEST(ContextThread, passes_the_bodys_exception_on) {
  EXPECT_THROW(
      (void)run_on_thread_with_stack(kContextStackBytes, [] { throw std::runtime_error("bad context"); }),
      std::runtime_error);
}

}  // namespace
}  // namespace quillo::shell

#include "desktop/app_context.h"
#include "desktop/headless/headless_desktop.h"
#include "desktop/main_loop.h"
#include "tray/tray_setup.h"

namespace quillo::shell {
namespace {

// The application over a headless desktop with the program's own windows.
struct HeadlessApp {
  // The order of the members matters twice. They are initialised in this order, and the desktop
  // needs the loop while the app needs the desktop. The tests also unpack them by position as
  // loop, desktop and app.
  std::shared_ptr<desktop::MainLoop> loop;
  std::shared_ptr<desktop::headless::HeadlessDesktop> desktop;
  platform::App app;

  explicit HeadlessApp(quillo::testing::TestApp& test)
      : loop(std::make_shared<desktop::MainLoop>()),
        desktop(
            std::make_shared<desktop::headless::HeadlessDesktop>(desktop::build_app_context().windows, loop)),
        app(platform::App::Parts{test.backend, test.runner, test.clock, test.sleeper, desktop}) {
    // Comes last because it needs the finished app, which was itself built from this desktop.
    desktop->attach(app);
  }
};

TEST_F(ShellFixture, setup_shows_focuses_and_centres_the_main_window) {
  HeadlessApp headless(test_);
  auto& [loop, desktop, app] = headless;
  register_states(app, states_);

  auto setup = setup_app(app);
  ASSERT_TRUE(setup) << setup.error();
  ASSERT_NE(setup->sync_loop, nullptr);
  EXPECT_GE(test_.runner->spawned_count(), 2U);  // the sync loop and the immediate pass
  auto main = desktop->window_record("main");
  ASSERT_TRUE(main);
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->focused);
  // The record keeps the operations done on a window, so centring is looked for there by name.
  EXPECT_NE(std::find(main->operations.begin(), main->operations.end(), "center"), main->operations.end());
  auto popover = desktop->window_record("tray-popover");
  ASSERT_TRUE(popover);
  EXPECT_FALSE(popover->visible);
  // Without a configuration the tray icon exists but is hidden; its menu follows the timer.
  auto tray = desktop->tray_record("main-tray");
  ASSERT_TRUE(tray);
  EXPECT_FALSE(tray->visible);
  // Seven entries also while no timer runs: the ticket line changes its text instead of leaving
  // the menu.
  ASSERT_EQ(tray->menu.entries.size(), 7U);
  EXPECT_EQ(tray->menu.entries[0].text, "No timer running");
  ASSERT_TRUE(setup->ticker);
  setup->ticker->stop();
  auto app_menu = desktop->app_menu();
  ASSERT_TRUE(app_menu);
  ASSERT_EQ(app_menu->entries.size(), 3U);
  EXPECT_EQ(app_menu->entries[2].children[1].id, "window-close");
  setup->sync_loop->stop();
}

// After the set-up, every change of the timer rebuilds the tray menu from the timer as it is
// when the event loop gets to it: the ticket line and whether "Stop timer" can be chosen.
TEST_F(ShellFixture, the_tray_menu_follows_every_change_of_the_timer) {
  HeadlessApp headless(test_);
  auto& [loop, desktop, app] = headless;
  register_states(app, states_);
  // PROJ-7 is in the cache with a summary and PROJ-8 is not, so the steps show both forms of the
  // ticket line: key with summary, and key alone.
  ASSERT_TRUE(
      cache::upsert_issue(*states_.db, {.issue_key = "PROJ-7", .issue_id = "10007", .summary = "Write"}));
  auto setup = setup_app(app);
  ASSERT_TRUE(setup) << setup.error();
  // The local API may be absent from the set-up's result, hence the check. With the parts stopped,
  // the steps below are what changes the timer.
  if (setup->local_api) setup->local_api->stop();
  setup->ticker->stop();
  setup->sync_loop->stop();
  const auto start = [&](std::optional<std::string> key, std::optional<std::string> id) {
    return commands::start_timer(app, std::move(key), std::move(id), std::nullopt, std::nullopt);
  };
  // One action on the timer and the menu it must lead to. The steps share one app and run in
  // order, each starting from the timer the one before left; "issue assigned", for example, needs
  // the timer without an issue that precedes it.
  struct Step {
    const char* name;
    std::function<bool()> act;
    const char* ticket;
    bool stop_enabled;
  };
  const Step steps[] = {
      {"start on a cached issue", [&] { return start("PROJ-7", "10007").has_value(); }, "PROJ-7 · Write",
       true},
      {"switch to an issue not cached",
       [&] { return commands::switch_timer_to_issue(app, "PROJ-8", "10008").has_value(); }, "PROJ-8", true},
      {"discard", [&] { return commands::discard_timer(app).has_value(); }, "No timer running", false},
      {"start without an issue", [&] { return start(std::nullopt, std::nullopt).has_value(); },
       "Tracking (no ticket)", true},
      {"issue assigned",
       [&] { return commands::assign_ticket_to_active_timer(app, "PROJ-7", "10007").has_value(); },
       "PROJ-7 · Write", true},
      {"stop without save", [&] { return commands::stop_timer_no_save(app).has_value(); }, "No timer running",
       false},
      {"start again", [&] { return start("PROJ-8", "10008").has_value(); }, "PROJ-8", true},
      {"stop", [&] { return commands::stop_timer(app).has_value(); }, "No timer running", false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_TRUE(step.act());
    // The command only posts the rebuild to the event loop. Until the posted work has run, the
    // menu still shows the step before.
    test_.backend->run_posted();
    const auto tray = desktop->tray_record("main-tray");
    ASSERT_TRUE(tray);
    ASSERT_EQ(tray->menu.entries.size(), 7U);
    EXPECT_EQ(tray->menu.entries[0].text, step.ticket);
    // The ticket line is there to be read, so it can't be chosen whether a timer runs or not.
    EXPECT_FALSE(tray->menu.entries[0].enabled);
    EXPECT_EQ(tray->menu.entries[1].id, "stop");
    EXPECT_EQ(tray->menu.entries[1].enabled, step.stop_enabled);
  }
}

// The tray's title ticks once a second while a timer runs (its time is in the title). Without
// one the title stays "--:--" and the ticker waits, taking no time at all, until the timer
// changes; the tray menu's rebuild after each change wakes it. (The sleeper runs in virtual
// time: a running timer's seconds pass as fast as the ticker asks for them.)
TEST_F(ShellFixture, the_tray_title_ticks_only_while_a_timer_runs) {
  using namespace std::chrono_literals;
  HeadlessApp headless(test_);
  auto& [loop, desktop, app] = headless;
  register_states(app, states_);
  ASSERT_TRUE(tray::setup_tray(app));
  auto ticker = tray::spawn_tray_title_ticker(app);
  // The ticker keeps its task busy until it is stopped, so the runner works on a thread of its own
  // while the test watches. The closure holds its own share of the runner.
  std::thread ticking([runner = test_.runner] { runner->run_all(); });
  const auto title = [&] { return desktop->tray_record("main-tray")->title.value_or(""); };
  // Each tick sets the icon, so counting "set_icon" counts the ticks even when the title stays the
  // same.
  const auto ticks = [&] {
    const auto ops = desktop->tray_record("main-tray")->operations;
    return std::count(ops.begin(), ops.end(), "set_icon");
  };
  // Polls for up to 500 rounds of 10 ms, about five seconds of real time, and asks once more at
  // the end so that the answer is the latest one.
  const auto eventually = [](const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(10ms);
    return done();
  };
  // The number of sleeps asked for so far. In virtual time this count, not the clock, shows
  // whether the ticker is working.
  const auto waits_now = [&] { return test_.sleeper->sleeps().size(); };

  ASSERT_TRUE(eventually([&] { return ticks() >= 1; })) << "no first tick";
  // A ticker that went on without a timer would run through many virtual seconds in these 300 ms,
  // so one tick and no sleep show that it is really waiting.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(ticks(), 1);
  EXPECT_EQ(waits_now(), 0U) << "the ticker waited out seconds with no timer";
  EXPECT_EQ(title(), "  --:--");

  ASSERT_TRUE(commands::start_timer(app, "PROJ-7", "10007", std::nullopt, std::nullopt));
  // Runs the posted menu rebuild, which wakes the waiting ticker.
  test_.backend->run_posted();
  EXPECT_TRUE(eventually([&] { return title().starts_with("  PROJ-7"); })) << title();
  ASSERT_TRUE(eventually([&] { return waits_now() >= 3; }));
  // A copy is taken because the ticker goes on adding sleeps from the other thread. The first
  // three must each be 1000 ms.
  const auto seconds = test_.sleeper->sleeps();
  EXPECT_TRUE(std::all_of(seconds.begin(), seconds.begin() + 3, [](auto ms) { return ms == 1000; }));

  ASSERT_TRUE(commands::discard_timer(app));
  test_.backend->run_posted();
  ASSERT_TRUE(eventually([&] { return title() == "  --:--"; })) << title();
  // Taken after the idle title has appeared, so the sleeps of the running timer are already
  // counted and any further one would be a fault.
  const auto resting = waits_now();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(waits_now(), resting) << "the ticker went on after the timer ended";

  // The stop has to come before the join: run_all returns only after the ticker's task has ended.
  ticker->stop();
  ticking.join();
}

// Every thread the start-up begins belongs to a part it hands back and ends with that part's
// stop: none is left to run on after a quit (such a thread would outlive what it uses).
TEST_F(ShellFixture, setup_leaves_no_thread_behind_once_its_parts_stop) {
  // Linux keeps one entry for each thread of the process in /proc/self/task, so counting the
  // entries counts the threads.
  auto threads = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                         std::filesystem::directory_iterator());
  };
  HeadlessApp headless(test_);
  auto& [loop, desktop, app] = headless;
  register_states(app, states_);
  // Counted after the fixture and the desktop are built, so that a difference can come only from
  // setup_app.
  const auto before = threads();
  auto setup = setup_app(app);
  ASSERT_TRUE(setup) << setup.error();
  if (setup->local_api) setup->local_api->stop();
  if (setup->ticker) setup->ticker->stop();
  if (setup->sync_loop) setup->sync_loop->stop();
  // Compared directly after the stops, with no waiting, so each stop must have ended its thread by
  // the time it returns.
  EXPECT_EQ(threads(), before);
  auto main = desktop->window_record("main");
  ASSERT_TRUE(main);
  // No thread is left that could centre the window later, so it must have been done by now.
  EXPECT_NE(std::find(main->operations.begin(), main->operations.end(), "center"), main->operations.end());
}

TEST_F(ShellFixture, hand_over_shows_a_hidden_main_window_again) {
  HeadlessApp headless(test_);
  auto& [loop, desktop, app] = headless;
  ASSERT_TRUE(app.window("main")->hide());
  ASSERT_TRUE(commands::reveal_main_window(app));
  auto main = desktop->window_record("main");
  ASSERT_TRUE(main);
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->focused);
  // The window must return to the taskbar as well, or the user could lose it again behind others.
  EXPECT_FALSE(main->skip_taskbar);
}

// The main window is the only way back while no tray icon shows: closing it
// then ends the program through the exit path rather than hiding it.
TEST_F(ShellFixture, closing_the_main_window_hides_it_only_while_the_tray_icon_shows) {
  struct Case {
    const char* name;
    const char* label;
    bool tray_shown;
    bool exits;
  };
  const Case cases[] = {
      {"main with the tray icon shown", "main", true, false},
      {"main without a shown tray icon", "main", false, true},
      {"popover without a shown tray icon", "tray-popover", false, false},
  };
  for (const auto& c : cases) {
    // Each case gets a new app and loop, so an exit asked for in one can't end the loop of the
    // next.
    HeadlessApp headless(test_);
    auto& [loop, desktop, app] = headless;
    // setup_app isn't called here, so the handler under test has to be connected by hand.
    desktop->set_window_event_handler(on_window_event);
    // The tray's visibility is held in a managed state besides the icon itself; both are set to
    // the same value so that they agree.
    auto shown = std::make_shared<platform::TrayVisibility>();
    shown->shown = c.tray_shown;
    app.manage(shown);
    platform::TraySpec spec;
    spec.id = "main-tray";
    spec.visible = c.tray_shown;
    ASSERT_TRUE(desktop->create_tray(std::move(spec))) << c.name;
    ASSERT_TRUE(app.window(c.label)->show()) << c.name;

    ASSERT_TRUE(app.window(c.label)->close()) << c.name;

    auto record = desktop->window_record(c.label);
    ASSERT_TRUE(record) << c.name;
    // In each case the handler takes over the close request, so the window is hidden or the
    // program exits, but the window isn't destroyed.
    EXPECT_FALSE(record->closed) << c.name;
    std::vector<desktop::RunEventKind> seen;
    if (c.exits) {
      // The exit was asked for: the loop ends at once, after its exit request.
      auto outcome =
          loop->run(app, [&](platform::App, const desktop::RunEvent& e) { seen.push_back(e.kind); });
      EXPECT_EQ(outcome.exit_code, 0) << c.name;
      EXPECT_NE(std::find(seen.begin(), seen.end(), desktop::RunEventKind::exit_requested), seen.end())
          << c.name;
    } else {
      EXPECT_FALSE(record->visible) << c.name;
      // The hidden main window must also leave the taskbar. For the popover the right side comes
      // down to the flag's own value, so either value passes.
      EXPECT_EQ(record->skip_taskbar, std::string(c.label) == "main" || record->skip_taskbar) << c.name;
    }
  }
}

// The tray commands reach the popover and the icon through the dispatcher, each
// answering null; showing announces a refresh, toggling a shown popover hides it.
TEST_F(ShellFixture, tray_commands_show_hide_and_toggle_the_popover_and_the_icon) {
  HeadlessApp headless(test_);
  auto& [loop, desktop, app] = headless;
  register_states(app, states_);
  platform::TraySpec spec;
  spec.id = "main-tray";
  spec.visible = true;
  ASSERT_TRUE(desktop->create_tray(std::move(spec)));
  // Sends a command as the popover's page would and checks its answer. The reply must come before
  // invoke_handler returns, since the answer is read directly afterwards; comparing with nullptr
  // asks for a JSON null.
  auto run = [&](const std::string& command, platform::Json args = platform::Json::object()) {
    std::optional<desktop::Answer> answer;
    desktop::Reply reply([&answer](desktop::Answer a) { answer = std::move(a); });
    desktop::Invocation invocation{app, "tray-popover", command, std::move(args), {}};
    EXPECT_TRUE(invoke_handler(invocation, reply)) << command;
    EXPECT_TRUE(answer && answer->has_value() && answer->value() == nullptr) << command;
  };
  auto popover_visible = [&] { return desktop->window_record("tray-popover")->visible; };
  auto refreshes = [&] {
    auto names = test_.backend->event_names();
    return std::count(names.begin(), names.end(), "tray-popover:refresh");
  };

  run("show_tray_popover");
  EXPECT_TRUE(popover_visible());
  EXPECT_EQ(refreshes(), 1);
  run("toggle_tray_popover");
  EXPECT_FALSE(popover_visible());
  // The count stays at 1 because this toggle hid the popover; only showing it announces a refresh.
  EXPECT_EQ(refreshes(), 1);
  run("toggle_tray_popover");
  EXPECT_TRUE(popover_visible());
  EXPECT_EQ(refreshes(), 2);
  run("hide_tray_popover");
  EXPECT_FALSE(popover_visible());

  // The popover is opened first so that the next command can be seen to close it along with the
  // icon.
  run("show_tray_popover");
  run("set_tray_available", platform::Json{{"available", false}});
  EXPECT_FALSE(desktop->tray_record("main-tray")->visible);
  EXPECT_FALSE(popover_visible());
  run("set_tray_available", platform::Json{{"available", true}});
  EXPECT_TRUE(desktop->tray_record("main-tray")->visible);
}

}  // namespace
}  // namespace quillo::shell
