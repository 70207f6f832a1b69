#pragma once

#include "platform/app.h"

namespace quillo::commands {

// Asks the event-loop thread to rebuild the tray menu and returns at once. The
// rebuild reads the timer when it runs, not as it is now, so the last of several
// requests shows the latest state. A post refused by a stopped event loop is
// dropped; a platform::TrayMenuHook without a rebuild (no tray) does nothing.
void schedule_tray_menu_rebuild(const platform::App& app);

}  // namespace quillo::commands
