#pragma once

#include <expected>
#include <string>

namespace quillo::commands {

// What a command answers: its value, or the error text the front end's call is
// rejected with.
template <class T>
using CommandResult = std::expected<T, std::string>;

}  // namespace quillo::commands
