// The size a benchmark runs at: QUILLO_BENCH_SCALE=1 (the default), 10 or 100
// multiplies the records each benchmark makes, so that one run shows how a
// cost grows. Unset or unreadable means 1.
#pragma once

#include <cstdlib>
#include <string>

namespace quillo::bench {

inline int scale() {
  const char* text = std::getenv("QUILLO_BENCH_SCALE");
  if (text == nullptr) return 1;
  const int value = std::atoi(text);
  return value > 0 ? value : 1;
}

// `base` records at the run's scale.
inline int scaled(int base) { return base * scale(); }

// "1x", "10x", ...: the scale as the figures' titles print it.
inline std::string scale_label() { return std::to_string(scale()) + "x"; }

}  // namespace quillo::bench
