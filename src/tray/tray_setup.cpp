/*
 * Puts the tray icon on the desktop and keeps its title, picture, menu and popover in step with
 * the timer. setup_tray registers the shared state and routes menu and icon events to the handlers
 * below; it has to run before spawn_tray_title_ticker, which stores its ticker in TrayState only
 * if that exists. A timer change reaches the tray through rebuild_tray_menu, which replaces the
 * menu and wakes the ticker's task. Clicks and focus losses meet in the reopen guard, under
 * TrayState::mutex.
 */
#include "tray/tray_setup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "cache/database.h"
#include "cache/issues.h"
#include "commands/kept_drafts.h"
#include "commands/states.h"
#include "commands/window_commands.h"
#include "platform/clock.h"
#include "platform/core_events.h"
#include "platform/tray.h"
#include "timer/timer_state.h"

namespace quillo::tray {

namespace {

constexpr const char* kPopover = "tray-popover";

// Copies the two fields under the timer's mutex and releases it on return, so callers query the
// database and the tray without holding it.
std::optional<TimerView> current_timer(const platform::App& app) {
  auto& timer = app.state<timer::TimerState>();
  std::lock_guard lock(timer.mutex);
  if (!timer.current) return std::nullopt;
  return TimerView{timer.current->issue_key, timer.current->started_at};
}

commands::WidgetFormatKind current_format(const platform::App& app) {
  auto* format = app.try_state<commands::WidgetFormat>();
  if (!format) return commands::WidgetFormatKind::hh_mm_ss;
  std::lock_guard lock(format->mutex);
  return format->format;
}

}  // namespace

std::expected<void, std::string> setup_tray(const platform::App& app) {
  auto* desktop = app.desktop();
  if (!desktop) return std::unexpected(std::string("no desktop to put a tray icon on"));
  app.manage(std::make_shared<TrayState>());
  app.manage(std::make_shared<platform::TrayVisibility>());
  // Start-up registers the hook empty, before any tray exists: the rebuild goes into it here.
  app.manage(std::make_shared<platform::TrayMenuHook>());
  app.state<platform::TrayMenuHook>().rebuild = &rebuild_tray_menu;
  auto timer = current_timer(app);
  platform::TraySpec spec;
  spec.id = kTrayId;
  spec.icon = timer ? running_tray_image() : idle_tray_image();
  spec.title = format_title(timer, app.now_ms(), commands::WidgetFormatKind::hh_mm_ss);
  spec.tooltip = "Quillo";
  // A placeholder: the rebuild below looks the tray up by its id, so the real menu can be set only
  // once the icon exists.
  spec.menu = tray_menu(false, std::nullopt, std::nullopt);
  // The left click belongs to the popover, which on_tray_icon_event toggles.
  spec.menu_on_left_click = false;
  spec.on_menu_event = [](platform::App a, const std::string& id) { on_tray_menu_event(a, id); };
  spec.on_icon_event = [](platform::App a, const platform::TrayIconEvent& e) { on_tray_icon_event(a, e); };
  auto created = desktop->create_tray(std::move(spec));
  if (!created) return std::unexpected(created.error());
  app.state<platform::TrayVisibility>().shown = true;
  rebuild_tray_menu(app);
  return {};
}

void rebuild_tray_menu(const platform::App& app) {
  // One copy serves both the lookup and the menu, so key and summary belong to the same timer even
  // if it changes meanwhile. A lookup that finds nothing leaves the ticket line with the key
  // alone.
  auto timer = current_timer(app);
  std::optional<std::string> summary;
  if (timer && timer->issue_key) {
    if (auto* db = app.try_state<cache::Database>()) {
      auto found = cache::get_issue_by_key(*db, *timer->issue_key);
      if (found && *found && !(*found)->summary.empty()) summary = (*found)->summary;
    }
  }
  if (auto tray = app.tray(kTrayId))
    (void)tray->set_menu(tray_menu(timer.has_value(), timer ? timer->issue_key : std::nullopt, summary));
  if (auto* state = app.try_state<TrayState>()) {
    std::lock_guard lock(state->mutex);
    // The ticker is null until spawn_tray_title_ticker stores one.
    if (state->ticker) state->ticker->wake();
  }
}

bool tray_reachable(const platform::App& app) {
  auto* visibility = app.try_state<platform::TrayVisibility>();
  if (!visibility || !visibility->shown.load()) return false;
  auto tray = app.tray(kTrayId);
  return tray && tray->shows();
}

void on_tray_menu_event(const platform::App& app, const std::string& id) {
  if (id == "settings") {
    // The task takes its own copy of app, since it may outlive the reference this handler was
    // given.
    app.spawn([app] { (void)commands::show_main_window(app, std::string("settings")); });
  } else if (id == "open") {
    if (auto main = app.window("main")) {
      (void)main->set_skip_taskbar(false);
      (void)main->unminimize();
      (void)main->show();
      (void)main->set_focus();
    }
  } else if (id == "stop") {
    // A timer without an issue leaves a draft that no page receives here: it is kept.
    app.spawn([app] { (void)commands::stop_timer_keeping_draft(app); });
  } else if (id == "quit") {
    // Stop and exit share one task so that the exit is requested after the stop has returned;
    // separate tasks would have no such order. A failed stop does not prevent the exit.
    app.spawn([app] {
      (void)commands::stop_timer_keeping_draft(app);
      (void)app.exit(0);
    });
  }
}

void on_tray_icon_event(const platform::App& app, const platform::TrayIconEvent& event) {
  using Kind = platform::TrayIconEvent::Kind;
  // Acting on the release alone makes one click toggle once; press and release together would show
  // and hide the popover again.
  if (event.kind != Kind::click || event.button != platform::MouseButton::left ||
      event.state != platform::ButtonState::up)
    return;
  // A click that carries no rectangle (a menu item, a middle click) places the popover without one.
  std::optional<platform::IconRect> rect;
  if (event.rect.width > 0 && event.rect.height > 0) rect = event.rect;
  toggle_tray_popover(app, rect);
}

void show_tray_popover(const platform::App& app, const std::optional<platform::IconRect>& icon) {
  auto popover = app.window(kPopover);
  if (!popover) return;
  if (auto* state = app.try_state<TrayState>()) {
    std::lock_guard lock(state->mutex);
    // A tray click can first cause popover_focus_lost and then arrive here as a show. With the
    // default window, a hide at 10000 ms drops a show at 10200 and lets one at 10300 through.
    if (!state->guard.may_show(app.now_ms())) return;
  }
  PlacementScreens screens;
  // The full list serves only to find the monitor under the icon, so it is not queried without
  // one. A failed query counts as no monitor, and placement falls back to the next choice.
  if (icon) screens.available = popover->available_monitors().value_or(std::vector<platform::Monitor>{});
  screens.current = popover->current_monitor().value_or(std::nullopt);
  if (!screens.current) screens.primary = popover->primary_monitor().value_or(std::nullopt);
  // The window is moved before it is shown, so it does not appear at its old place first; without
  // any monitor it stays where it was.
  if (auto position = popover_position(screens, icon)) (void)popover->set_position(*position);
  (void)popover->set_always_on_top(true);
  (void)popover->show();
  (void)popover->set_focus();
  (void)app.emit(platform::events::kTrayPopoverRefresh, nullptr);
}

void hide_tray_popover(const platform::App& app) {
  if (auto popover = app.window(kPopover)) (void)popover->hide();
}

void toggle_tray_popover(const platform::App& app, const std::optional<platform::IconRect>& icon) {
  auto popover = app.window(kPopover);
  if (!popover) return;
  // A failed visibility query counts as hidden, so the click tries to show the popover.
  if (popover->is_visible().value_or(false)) {
    hide_tray_popover(app);
  } else {
    show_tray_popover(app, icon);
  }
}

void popover_focus_lost(const platform::App& app) {
  auto popover = app.window(kPopover);
  // A focus loss that follows an ordinary hide must not be recorded, or the guard would drop the
  // user's next click.
  if (!popover || !popover->is_visible().value_or(false)) return;
  hide_tray_popover(app);
  if (auto* state = app.try_state<TrayState>()) {
    std::lock_guard lock(state->mutex);
    state->guard.hidden_by_focus_loss(app.now_ms());
  }
}

bool tick_tray_title(const platform::App& app) {
  // Both pictures are drawn once, on the first tick, and reused by later ticks.
  static const platform::Image idle = idle_tray_image();
  static const platform::Image running = running_tray_image();
  commands::WidgetFormatKind format = current_format(app);
  auto timer = current_timer(app);
  auto tray = app.tray(kTrayId);
  // Without a tray the answer still follows the timer, so the ticker keeps its pace and updates an
  // icon that appears later.
  if (!tray) return timer.has_value();
  (void)tray->set_title(format_title(timer, app.now_ms(), format));
  (void)tray->set_icon(timer ? running : idle);
  return timer.has_value();
}

void TitleTicker::stop() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that a waiter between testing the flag and going to sleep cannot miss
    // the notification. Nothing resets it: a stopped ticker stays stopped.
    stop_ = true;
  }
  changed_.notify_all();
}

bool TitleTicker::stopped() const {
  std::lock_guard lock(mutex_);
  return stop_;
}

void TitleTicker::wake() {
  {
    std::lock_guard lock(mutex_);
    // Stays set until a wait consumes it, so a wake that arrives during a tick makes the following
    // wait return at once.
    woken_ = true;
  }
  changed_.notify_all();
}

void TitleTicker::wait(const platform::App& app, std::optional<std::int64_t> until_ms) {
  std::unique_lock lock(mutex_);
  const auto ends = [this] { return stop_ || woken_; };
  if (!until_ms) {
    changed_.wait(lock, ends);
  } else if (&app.sleeper() == &platform::system_sleeper()) {
    // Real time stands for the app's clock only with the system sleeper, hence the address
    // comparison. A deadline already past waits 0 ms.
    changed_.wait_for(lock, std::chrono::milliseconds(std::max<std::int64_t>(0, *until_ms - app.now_ms())),
                      ends);
  } else if (!ends()) {
    // Released for the sleep so that stop and wake do not block; they do not shorten it, and take
    // effect once it ends.
    lock.unlock();
    app.sleeper().sleep_ms(*until_ms - app.now_ms());
    lock.lock();
  }
  // Several wakes before this point merge into one tick, which reads the latest state anyway.
  woken_ = false;
}

std::shared_ptr<TitleTicker> spawn_tray_title_ticker(const platform::App& app) {
  auto ticker = std::make_shared<TitleTicker>();
  if (auto* state = app.try_state<TrayState>()) {
    std::lock_guard lock(state->mutex);
    state->ticker = ticker;
  }
  app.spawn([app, ticker] {
    std::int64_t next = app.now_ms();
    while (!ticker->stopped()) {
      if (!tick_tray_title(app)) {
        ticker->wait(app, std::nullopt);
        // The time spent without a timer must not count as missed ticks, so the schedule restarts
        // here.
        next = app.now_ms();
        continue;
      }
      // Counting from the previous deadline keeps a tick's own running time from adding up: a tick
      // due at 5000 that ends at 5040 waits 960 ms for 6000.
      next += 1000;
      // After a stall (a suspended machine) the seconds start again from now instead of
      // catching up with a tick for each one missed.
      if (next <= app.now_ms()) next = app.now_ms() + 1000;
      ticker->wait(app, next);
    }
  });
  return ticker;
}

}  // namespace quillo::tray
