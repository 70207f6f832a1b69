#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace quillo::jira {

// Managed state: the Jira account id of the configured user, the author of
// locally created worklogs. Loaded from the store at start-up and replaced
// whenever the current user is fetched.
struct CurrentAccountId {
  std::mutex mutex;
  std::optional<std::string> id;  // guarded by mutex
};

}  // namespace quillo::jira
