// The p-th percentile (0..1) of timed runs, by linear interpolation
// between the two nearest ranks, for the benchmarks that print medians and
// 95th percentiles (bench/query, bench/theme).
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace benchstats {

inline double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const double at = p * static_cast<double>(v.size() - 1);
  const auto lo = static_cast<std::size_t>(at);
  const std::size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

}  // namespace benchstats
