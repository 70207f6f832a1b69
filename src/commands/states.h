#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "commands/widget_format.h"

// The managed states of the issue, settings, window and browser-context
// commands. The local HTTP API and the tray read and write them through these
// types; start-up creates each once.
namespace quillo::commands {

// One ticket of the browser extension's last report that is in the issue cache.
struct VisibleTicket {
  std::string issue_key;
  std::string issue_id;
  std::string summary;
  bool operator==(const VisibleTicket&) const = default;
};

// Managed state: what the browser extension last reported.
struct VisibleTicketList {
  std::mutex mutex;
  std::vector<VisibleTicket> tickets;       // guarded by mutex, in report order
  std::optional<std::string> active_issue;  // guarded by mutex
  std::int64_t last_heartbeat_ms = 0;       // guarded by mutex; 0: no report yet
};

// Managed state: the status of the issue-cache refresh.
struct SyncStatus {
  std::mutex mutex;
  bool is_syncing = false;                     // guarded by mutex
  std::optional<std::int64_t> last_synced_at;  // guarded by mutex; epoch ms
  std::uint32_t cached_count = 0;              // guarded by mutex
  std::optional<std::string> error;            // guarded by mutex
};

// Managed state: the tray title's format; never stored, every run starts at hh:mm:ss.
struct WidgetFormat {
  std::mutex mutex;
  WidgetFormatKind format = WidgetFormatKind::hh_mm_ss;  // guarded by mutex
};

// Managed state: the last sign-in payload the relay received, taken once by its
// first reader.
struct PendingOauth {
  std::mutex mutex;
  std::optional<nlohmann::json> payload;  // guarded by mutex
};

// Managed state: whether the main window was minimised by command.
struct MainMinimizedFlag {
  std::atomic<bool> minimized = false;
};

}  // namespace quillo::commands
