#include "sync/client_options.h"

namespace quillo::sync {

jira::ClientOptions client_options(const platform::App& app) {
  // The one state that is optional by design: only tests register it.
  if (auto* options = app.try_state<jira::ClientOptions>()) return *options;
  return {};
}

}  // namespace quillo::sync
