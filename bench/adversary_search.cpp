// Searches for the long-term records the fast engine is slowest on. It
// draws records over every long-term regime for half the time, then
// hill-climbs from the slowest it has, nudging the rate, the payment or the
// principal and keeping any change that is slower:
//   adversary_search [SECONDS [SEED [against-plain]]]
// and prints the slowest records found, each timed again (median of three),
// one per line as long_screen does. With against-plain it searches terms
// of 4,096 to a million months instead, which the plain month loop can
// still step, for the records whose time is the largest share of the plain
// loop's on the same record.
#include "fast_verdict.h"
#include "month_step.h"
#include "record_generators.h"
#include "repayment_verdict.h"
#include "seeded_draws.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using gen::engine;

struct timed {
  double ms;
  loan_record record;
  // With against-plain: the plain loop's time, and ms is the share of it.
  double plain_ms = 0.0;
};

// Records slower than this are reported on standard error as they are met,
// so that a search that stalls on one still names it.
constexpr double reported_ms = 1000.0;

double time_ms(const loan_record &r, verdict (*judge)(const loan_record &) = loan::fast_verdict) {
  const auto start = std::chrono::steady_clock::now();
  const verdict v = judge(r);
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

// The fast engine's time over the plain loop's, each the least of three,
// with this much added to the plain loop's: a record the plain loop
// settles at once is not a find.
constexpr double plain_allowance_ms = 0.1;

timed against_plain(const loan_record &r) {
  double fast = time_ms(r);
  double plain = time_ms(r, loan::repayment_verdict);
  for (int i = 0; i < 2; ++i) {
    fast = std::min(fast, time_ms(r));
    plain = std::min(plain, time_ms(r, loan::repayment_verdict));
  }
  return {fast / (plain + plain_allowance_ms), r, plain};
}

// Terms the plain loop can step: 4,096 to a million months.
loan_record moderate(engine &g, loan_record r) {
  const int binade = gen::uniform(g, 12, 19);
  r.years = static_cast<int32_t>(std::ldexp(1.0 + gen::unit(g), binade) / 12.0);
  return r;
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
  const bool plain = argc > 3 && std::strcmp(argv[3], "against-plain") == 0;
  engine g(seed);
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(clock::now() - start).count(); };
  const auto measure = [&](const loan_record &r) {
    return plain ? against_plain(r) : timed{time_ms(r), r};
  };

  constexpr std::size_t kept = 8;
  std::vector<timed> best;
  std::size_t drawn = 0;
  while (elapsed() < seconds / 2) {
    const loan_record r = plain ? moderate(g, draw(g)) : draw(g);
    best.push_back(measure(r));
    std::sort(best.begin(), best.end(), slower);
    best.resize(std::min(best.size(), kept));
    ++drawn;
  }
  std::size_t climbs = 0;
  while (elapsed() < seconds && !best.empty()) {
    timed &from = best[gen::below(g, best.size())];
    if (const timed t = measure(nudge(g, from.record)); t.ms > from.ms) {
      from = t;
    }
    ++climbs;
  }
  if (!plain) {
    for (timed &t : best) {
      t.ms = median_of_three(t.record);
    }
  }
  std::sort(best.begin(), best.end(), slower);
  std::printf("%zu records drawn, %zu nudges, seed %llu; %s:\n", drawn, climbs,
              static_cast<unsigned long long>(seed),
              plain ? "largest shares of the plain loop's time and 0.1 ms, least of three runs"
                    : "slowest, median of three runs");
  for (const timed &t : best) {
    const loan_record &s = t.record;
    if (plain) {
      std::printf("- %.3f: %.3f ms against %.3f ms: `%d %d %d %.9g`\n", t.ms,
                  t.ms * (t.plain_ms + plain_allowance_ms), t.plain_ms, s.principal, s.payment,
                  s.years, static_cast<double>(s.annual_rate));
    } else {
      std::printf("- %.3f ms: `%d %d %d %.9g`\n", t.ms, s.principal, s.payment, s.years,
                  static_cast<double>(s.annual_rate));
    }
  }
  return 0;
}
