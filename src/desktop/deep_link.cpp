/*
 * Checks link text byte by byte and keeps the latest accepted link under a lock.
 */
#include "desktop/deep_link.h"

#include <cctype>

#include "platform/utf8.h"

namespace quillo::desktop {

namespace {
constexpr std::size_t kMaxLinkBytes = 2048;
}

bool is_deep_link(std::string_view text) {
  // Something must follow the colon: "quillo:" is refused and "quillo:x" passes. This test also
  // keeps the indexing below within the text.
  if (text.size() > kMaxLinkBytes || text.size() <= kDeepLinkScheme.size() + 1) return false;
  for (std::size_t i = 0; i < kDeepLinkScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != kDeepLinkScheme[i]) return false;
  }
  if (text[kDeepLinkScheme.size()] != ':') return false;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) return false;
  }
  // A link is kept and answered as text: bytes that are no text are refused here.
  return platform::is_valid_utf8(text);
}

bool DeepLinks::open(std::string_view url) {
  if (!is_deep_link(url)) return false;
  std::lock_guard lock(mutex_);
  // Assignment replaces the earlier link, so the list holds one entry at most.
  current_ = {std::string(url)};
  return true;
}

std::vector<std::string> DeepLinks::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

}  // namespace quillo::desktop
