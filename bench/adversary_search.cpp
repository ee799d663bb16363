// Searches for the long-term records the fast engine is slowest on. It
// draws records over every long-term regime for half the time, then
// hill-climbs from the slowest it has, nudging the rate, the payment or the
// principal and keeping any change that is slower:
//   adversary_search [SECONDS [SEED]]
// and prints the slowest records found, each timed again (median of three),
// one per line as long_screen does.
#include "fast_verdict.h"
#include "month_step.h"
#include "record_generators.h"
#include "seeded_draws.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using gen::engine;

struct timed {
  double ms;
  loan_record record;
};

// Records slower than this are reported on standard error as they are met,
// so that a search that stalls on one still names it.
constexpr double reported_ms = 1000.0;

double time_ms(const loan_record &r) {
  const auto start = std::chrono::steady_clock::now();
  const verdict v = loan::fast_verdict(r);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  // Keeps the verdict from being optimised away.
  if (v != verdict::yes && v != verdict::no) {
    std::abort();
  }
  if (took.count() > reported_ms) {
    std::fprintf(stderr, "slow: %.0f ms: %d %d %d %.9g\n", took.count(), r.principal, r.payment,
                 r.years, static_cast<double>(r.annual_rate));
  }
  return took.count();
}

double median_of_three(const loan_record &r) {
  std::array<double, 3> t = {time_ms(r), time_ms(r), time_ms(r)};
  std::sort(t.begin(), t.end());
  return t[1];
}

loan_record draw(engine &g) {
  switch (gen::below(g, 4)) {
  case 0:
    return gen::long_term(g);
  case 1:
    return gen::wrapping(g);
  case 2:
    return gen::small_rates(g);
  default:
    return gen::lapping(g);
  }
}

// A step of 2^0 to 2^(most - 1), either way.
int64_t step(engine &g, int most) {
  const int64_t size = int64_t{1} << gen::below(g, static_cast<uint64_t>(most));
  return gen::coin(g) ? size : -size;
}

loan_record nudge(engine &g, loan_record r) {
  switch (gen::below(g, 3)) {
  case 0: {
    const double factor =
        1.0 + std::ldexp(static_cast<double>(step(g, 1)), -4 - static_cast<int>(gen::below(g, 20)));
    r.annual_rate = static_cast<float>(static_cast<double>(r.annual_rate) * factor);
    break;
  }
  case 1:
    r.payment = loan::wrap(static_cast<uint32_t>(r.payment) + static_cast<uint32_t>(step(g, 25)));
    break;
  default:
    r.principal =
        loan::wrap(static_cast<uint32_t>(r.principal) + static_cast<uint32_t>(step(g, 31)));
    break;
  }
  return r;
}

bool slower(const timed &a, const timed &b) { return a.ms > b.ms; }

} // namespace

int main(int argc, char *argv[]) {
  const double seconds = argc > 1 ? std::strtod(argv[1], nullptr) : 120.0;
  const auto seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 20261215ULL;
  engine g(seed);
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(clock::now() - start).count(); };

  constexpr std::size_t kept = 8;
  std::vector<timed> best;
  std::size_t drawn = 0;
  while (elapsed() < seconds / 2) {
    const loan_record r = draw(g);
    best.push_back({time_ms(r), r});
    std::sort(best.begin(), best.end(), slower);
    best.resize(std::min(best.size(), kept));
    ++drawn;
  }
  std::size_t climbs = 0;
  while (elapsed() < seconds && !best.empty()) {
    timed &from = best[gen::below(g, best.size())];
    const loan_record r = nudge(g, from.record);
    if (const double ms = time_ms(r); ms > from.ms) {
      from = {ms, r};
    }
    ++climbs;
  }
  for (timed &t : best) {
    t.ms = median_of_three(t.record);
  }
  std::sort(best.begin(), best.end(), slower);
  std::printf("%zu records drawn, %zu nudges, seed %llu; slowest, median of three runs:\n", drawn,
              climbs, static_cast<unsigned long long>(seed));
  for (const timed &t : best) {
    const loan_record &s = t.record;
    std::printf("- %.3f ms: `%d %d %d %.9g`\n", t.ms, s.principal, s.payment, s.years,
                static_cast<double>(s.annual_rate));
  }
  return 0;
}
