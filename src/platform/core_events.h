#pragma once

// The names of the events the program sends to its pages, declared once. Every emit of src/
// names one of these; config/events.json lists them for the front end, whose test keeps its
// CoreEvents equal to the list, and a test here keeps the file equal to these arrays. An event
// renamed or added here without the front end fails that test rather than going unheard.

#include <array>
#include <string_view>

namespace quillo::platform::events {

// A worklog was stored, changed, deleted or booked, or a timer stopped or dropped; the payload
// is the start of the work in ms since the epoch.
inline constexpr std::string_view kWorklogSaved = "worklog-saved";
// A temporary worklog id was given Jira's: {tempId, realId}.
inline constexpr std::string_view kWorklogReconciled = "worklog-reconciled";
// An issue's worklogs were read from Jira again; the payload is its key.
inline constexpr std::string_view kWorklogsRefreshed = "worklogs-refreshed";
// A range's background load stored another part.
inline constexpr std::string_view kWorklogRangeProgress = "worklog-range-progress";
inline constexpr std::string_view kTimerStateChanged = "timer-state-changed";
// {count, failed, held} of the queue of writes to Jira.
inline constexpr std::string_view kPendingWritesChanged = "pending-writes-changed";
inline constexpr std::string_view kConnectivityChanged = "connectivity-changed";
inline constexpr std::string_view kSyncWarning = "sync-warning";
// The main window is asked to show a view; the payload names it.
inline constexpr std::string_view kMainWindowNavigate = "main-window:navigate";
inline constexpr std::string_view kShowAbout = "show-about";
inline constexpr std::string_view kCheckForUpdates = "check-for-updates";
// The popover is shown or what it lists changed: it reads everything again.
inline constexpr std::string_view kTrayPopoverRefresh = "tray-popover:refresh";
// The Jira connection was stored or forgotten.
inline constexpr std::string_view kConfigChanged = "config-changed";
// The daily goal was stored; the payload is the number of hours.
inline constexpr std::string_view kDailyGoalChanged = "daily-goal-changed";
// A sign-in in the browser came back through the local API.
inline constexpr std::string_view kOauthCallback = "oauth-callback";
// A timer stopped without an issue was kept by the core for the main window.
inline constexpr std::string_view kDraftKept = "draft-kept";

inline constexpr std::array kCoreEvents{
    kWorklogSaved,        kWorklogReconciled,
    kWorklogsRefreshed,   kWorklogRangeProgress,
    kTimerStateChanged,   kPendingWritesChanged,
    kConnectivityChanged, kSyncWarning,
    kMainWindowNavigate,  kShowAbout,
    kCheckForUpdates,     kTrayPopoverRefresh,
    kConfigChanged,       kDailyGoalChanged,
    kOauthCallback,       kDraftKept,
};

// The GTK desktop's own, sent by its web views rather than by the core: a download the pages
// started ended, {path, fileName} or {fileName, error}. The headless core has none.
inline constexpr std::string_view kDownloadFinished = "download-finished";
inline constexpr std::string_view kDownloadFailed = "download-failed";

inline constexpr std::array kDesktopEvents{kDownloadFinished, kDownloadFailed};

}  // namespace quillo::platform::events
