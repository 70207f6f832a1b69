/*
 * Moves work onto the GTK main context and sorts link targets by their prefix. The URL checks are
 * case-sensitive and parse nothing.
 */
#include "desktop/gtk/gtk_common.h"

#include "desktop/gtk/gtk_desktop.h"

namespace quillo::desktop::gtk {

// Runs `task` on the GTK main context: at once on its thread, else posted without waiting.
void on_main(std::function<void()> task) {
  // An exception from a task run directly reaches the caller. A posted task has no caller left, so
  // its exceptions are caught and reported below.
  if (g_main_context_is_owner(g_main_context_default())) {
    task();
    return;
  }
  auto* boxed = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      g_main_context_default(), G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* f = static_cast<std::function<void()>*>(data);
        try {
          (*f)();
        } catch (const std::exception& e) {
          report_failure("GTK main-loop task", e.what());
        } catch (...) {
          report_failure("GTK main-loop task", "unknown error");
        }
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool is_external_url(std::string_view uri) {
  return uri.starts_with("https://") || uri.starts_with("http://") || uri.starts_with("mailto:");
}

// The added slash keeps out an origin that only starts with the same text.
bool is_own_page(std::string_view uri) { return uri.starts_with(std::string(kPageOrigin) + "/"); }

}  // namespace quillo::desktop::gtk
