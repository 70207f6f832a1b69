#include "commands/tray_refresh.h"

#include "platform/tray.h"

namespace quillo::commands {

void schedule_tray_menu_rebuild(const platform::App& app) {
  // A refused post only happens while the program shuts down: nothing to rebuild then.
  (void)app.post_to_main([](platform::App handle) {
    if (auto& hook = handle.state<platform::TrayMenuHook>(); hook.rebuild) hook.rebuild(handle);
  });
}

}  // namespace quillo::commands
