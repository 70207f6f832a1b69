// The ratios of interleaved pairs: each pair times the product and its baseline
// one right after the other, so both see the same moment of a shared machine.
// A figure is the spread of the pairs' own ratios (min / median / max), never
// the ratio of two medians or of two sums.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace quillo::bench {

class PairRatios {
 public:
  void add(double product, double baseline) {
    if (baseline > 0) ratios_.push_back(product / baseline);
  }
  std::size_t size() const { return ratios_.size(); }
  bool empty() const { return ratios_.empty(); }

  double min() const { return sorted().front(); }
  double max() const { return sorted().back(); }
  // The middle pair; for an even count, the mean of the two middle ones.
  double median() const {
    const auto s = sorted();
    const std::size_t n = s.size();
    return n % 2 == 1 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
  }

  // The spread as benchmark counters: `<name>_min`, `<name>_median`, `<name>_max`, `pairs`.
  void report(benchmark::State& state, const std::string& name) const {
    if (empty()) return;
    state.counters[name + "_min"] = min();
    state.counters[name + "_median"] = median();
    state.counters[name + "_max"] = max();
    state.counters["pairs"] = static_cast<double>(size());
  }

  // One line for the reader: every pair's ratio, then the spread beside the aim.
  void print(const std::string& title, double aim) const {
    if (empty()) return;
    std::string line = title + ": " + std::to_string(size()) + " pairs, ratio min/median/max " +
                       fixed(min()) + " / " + fixed(median()) + " / " + fixed(max()) +
                       " (aim <= " + fixed(aim) + "); pairs:";
    for (double ratio : ratios_) line += " " + fixed(ratio);
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
  }

 private:
  static std::string fixed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
  }
  std::vector<double> sorted() const {
    std::vector<double> s = ratios_;
    std::sort(s.begin(), s.end());
    return s;
  }

  std::vector<double> ratios_;
};

}  // namespace quillo::bench
