#pragma once

#include <cstdint>
#include <string_view>

namespace quillo::cache {

// The order number stored with each cached issue for its Jira priority name:
// "highest" 0, "high" 1, "medium" 2, "low" 3, "lowest" 4 (case ignored), else 5.
std::int64_t priority_order(std::string_view name);

}  // namespace quillo::cache
