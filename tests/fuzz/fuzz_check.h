#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// What every harness shares: the entry point the fuzzer (or the replay
// driver) calls, and a check that ends the run loudly when a property breaks.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace quillo::fuzz {

inline void check(bool holds, std::string_view what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Splits an input into its first `parts - 1` pieces at each "\n--\n" and the
// rest, so that one file can hold several values (a key, a signature, a text).
template <std::size_t N>
struct Pieces {
  std::string_view at[N];
};
template <std::size_t N>
Pieces<N> split_pieces(std::string_view text) {
  Pieces<N> out;
  constexpr std::string_view kSeparator = "\n--\n";
  for (std::size_t i = 0; i + 1 < N; ++i) {
    const std::size_t cut = text.find(kSeparator);
    if (cut == std::string_view::npos) {
      out.at[i] = text;
      text = {};
      continue;
    }
    out.at[i] = text.substr(0, cut);
    text.remove_prefix(cut + kSeparator.size());
  }
  out.at[N - 1] = text;
  return out;
}

}  // namespace quillo::fuzz
