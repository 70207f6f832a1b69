/*
 * Lowers the ASCII letters of a copy and compares whole texts, so "HIGH" gives 1 but "high " with
 * a trailing space gives 5.
 */
#include "cache/priority.h"

#include <string>

namespace quillo::cache {

std::int64_t priority_order(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "highest") return 0;
  if (lower == "high") return 1;
  if (lower == "medium") return 2;
  if (lower == "low") return 3;
  if (lower == "lowest") return 4;
  return 5;
}

}  // namespace quillo::cache
