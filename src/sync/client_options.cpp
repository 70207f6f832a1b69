#include "sync/client_options.h"

namespace quillo::sync {

jira::ClientOptions client_options(const platform::App& app) {
  if (auto* options = app.try_state<jira::ClientOptions>()) return *options;
  return {};
}

}  // namespace quillo::sync
