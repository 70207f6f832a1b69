#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quillo::desktop {

// The scheme of the application's links, declared by its desktop entry.
inline constexpr std::string_view kDeepLinkScheme = "quillo";

// Whether `text` is a link of the application's scheme that may be kept: at
// most 2048 bytes, valid UTF-8, no white space or control characters.
bool is_deep_link(std::string_view text);

// The links the program was opened with: the one of its own command line, then
// each one a later start handed over; the latest is current. Thread-safe.
class DeepLinks {
 public:
  // Keeps a link; false (nothing changes) for text that is not one.
  bool open(std::string_view url);
  // The current links, as the deep-link plugin answers them; empty: none.
  std::vector<std::string> current() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> current_;
};

}  // namespace quillo::desktop
