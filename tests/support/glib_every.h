#pragma once
// A repeating step on the GLib main loop, for tests and probes that drive a GTK
// program from inside (the caller links GLib).
#include <glib.h>

#include <functional>
#include <utility>

namespace quillo::testing {

// Calls `step` every `ms` on the default main context until it answers false.
inline void every(guint ms, std::function<bool()> step) {
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      [](gpointer data) {
        return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      new std::function<bool()>(std::move(step)),
      [](gpointer data) { delete static_cast<std::function<bool()>*>(data); });
}

}  // namespace quillo::testing
