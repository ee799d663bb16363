// Times the verdict of each record read from standard input on its own, in
// this process, and prints how the times spread and the slowest records:
//   long_screen < FILE
#include "fast_verdict.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

struct timed {
  double ms;
  loan_record record;
};

} // namespace

int main() {
  std::vector<timed> times;
  loan_record r;
  while (std::scanf("%d %d %d %f", &r.principal, &r.payment, &r.years, &r.annual_rate) == 4) {
    const auto start = std::chrono::steady_clock::now();
    const verdict v = loan::fast_verdict(r);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    // Keeps the verdict from being optimised away.
    if (v != verdict::yes && v != verdict::no) {
      return 1;
    }
    times.push_back({took.count(), r});
  }
  std::sort(times.begin(), times.end(), [](const timed &a, const timed &b) { return a.ms > b.ms; });
  const auto over = [&](double limit) {
    return std::count_if(times.begin(), times.end(), [&](const timed &t) { return t.ms > limit; });
  };
  std::printf("%zu records: %ld over 1 ms, %ld over 10 ms, %ld over 100 ms, %ld over 1 s\n",
              times.size(), over(1.0), over(10.0), over(100.0), over(1000.0));
  for (std::size_t i = 0; i < std::min<std::size_t>(5, times.size()); ++i) {
    const loan_record &s = times[i].record;
    std::printf("- %.3f ms: `%d %d %d %.9g`\n", times[i].ms, s.principal, s.payment, s.years,
                static_cast<double>(s.annual_rate));
  }
  return 0;
}
