/*
 * Groups the process-wide states under shared ownership, so start-up can build them around one
 * opened database and hand the same objects to the application. Code elsewhere finds a state by
 * its type, as in app.state<sync::Connectivity>(), and no two members here share a type.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cache/database.h"
#include "commands/range_memo.h"
#include "commands/states.h"
#include "jira/account.h"
#include "platform/tray.h"
#include "sync/connectivity.h"
#include "sync/sync_pass.h"
#include "timer/timer_state.h"

namespace quillo::shell {

// The managed states, created once by start-up and shared until exit.
struct ManagedStates {
  std::shared_ptr<timer::TimerState> timer;
  std::shared_ptr<commands::VisibleTicketList> visible;
  std::shared_ptr<cache::Database> db;
  std::shared_ptr<commands::SyncStatus> sync_status;
  std::shared_ptr<jira::CurrentAccountId> account;
  std::shared_ptr<commands::WidgetFormat> widget_format;
  // Starts as online, so a first successful Jira call changes nothing and starts no sync pass.
  std::shared_ptr<sync::Connectivity> connectivity;
  std::shared_ptr<commands::PendingOauth> pending_oauth;
  std::shared_ptr<commands::MainMinimizedFlag> main_minimized;
  std::shared_ptr<sync::SyncPassFlag> sync_pass;
  std::shared_ptr<commands::RangeMemo> range_memo;
  std::shared_ptr<platform::TrayMenuHook> tray_menu;  // no rebuild until a tray exists
};

}  // namespace quillo::shell
