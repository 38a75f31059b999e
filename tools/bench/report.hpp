// The line a hand-timed benchmark prints for a series of runs:
//   "<name>: n=<runs> p50=<ms>ms p99=<ms>ms mean=<ms>ms"
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <vector>

namespace wrendle::bench {

inline void report(const char* name, std::vector<double> ms) {
  if (ms.empty()) {
    std::printf("%s: no runs\n", name);
    return;
  }
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double v : ms) {
    sum += v;
  }
  const auto at = [&](double p) { return ms[static_cast<std::size_t>(p * (ms.size() - 1))]; };
  std::printf("%s: n=%zu p50=%.2fms p99=%.2fms mean=%.2fms\n", name, ms.size(), at(0.5), at(0.99),
              sum / static_cast<double>(ms.size()));
}

} // namespace wrendle::bench
