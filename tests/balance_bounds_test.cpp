// The bounds stage on everyday loans: whatever it settles must be the
// reference's verdict, and it must settle nearly all of them. Were it to
// stop settling them, every answer would stay right and only the program
// would get slower, which no other test would notice.
#include "balance_bounds.h"
#include "month_step.h"
#include "record_generators.h"
#include "repayment_verdict.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

TEST(balance_bounds, settle_nearly_every_everyday_loan) {
  gen::engine g(11);
  std::vector<loan_record> records;
  std::vector<loan::bound_query> queries;
  // What reaches the bounds in the program: records past the first month's
  // test with a term of at least one month.
  while (queries.size() < 100'000) {
    const loan_record r = gen::everyday(g);
    const ext::value rate = ext::monthly_rate(r.annual_rate);
    const int32_t months = loan::month_count(r.years);
    if (loan::fails_first_month(rate, r.principal, r.payment) || months <= 0) {
      continue;
    }
    records.push_back(r);
    queries.push_back(
        {ext::to_double(rate), r.principal, r.payment, static_cast<uint32_t>(months)});
  }
  std::vector<loan::bound_verdict> bounds(queries.size());
  loan::verdicts_from_bounds(queries, bounds);
  std::size_t settled = 0;
  int failures = 0;
  for (std::size_t i = 0; i < records.size() && failures < 10; ++i) {
    if (bounds[i] == loan::bound_verdict::unknown) {
      continue;
    }
    ++settled;
    const verdict expected = loan::repayment_verdict(records[i]);
    const verdict bound = bounds[i] == loan::bound_verdict::yes ? verdict::yes : verdict::no;
    if (bound != expected) {
      const loan_record &r = records[i];
      ADD_FAILURE() << "record " << r.principal << ' ' << r.payment << ' ' << r.years << ' '
                    << std::hexfloat << r.annual_rate << ": bounds say "
                    << (bound == verdict::yes ? "YES" : "NO");
      ++failures;
    }
  }
  std::printf("bounds settled %zu of %zu everyday loans\n", settled, records.size());
  // They settle 99.9 % (99,911 here; 99,898 to 99,927 with seeds 1 to 5);
  // the bar sits a little below, so that only a real loss fails.
  EXPECT_GE(settled, 99'500U);
}

// Eight queries at a time, as the program asks, against one at a time,
// which runs the plain two-lane code: the same verdicts, on queries that
// meet every case of the bounds. Rates in range, out of it and tiny (where
// the sum is built term by term), terms of none to 2^32 - 1 months, any
// principal, and payments at, near and far from the one that clears it.
TEST(balance_bounds, eight_at_a_time_as_one_at_a_time) {
  gen::engine g(20261216);
  const auto rate = [&g]() -> double {
    switch (gen::below(g, 5)) {
    case 0:
      return gen::uniform_real(g, -0.7, 1.2);
    case 1: {
      const double tiny = std::ldexp(1.0, -gen::uniform(g, 12, 70));
      return gen::coin(g) ? tiny : -tiny;
    }
    case 2:
      return 0.0;
    default:
      return gen::uniform_real(g, -0.001, 0.03);
    }
  };
  const auto months = [&g]() -> uint32_t {
    switch (gen::below(g, 5)) {
    case 0:
      return static_cast<uint32_t>(g());
    case 1:
      return static_cast<uint32_t>(gen::below(g, 4));
    default:
      return static_cast<uint32_t>(gen::uniform(g, 1, 1200));
    }
  };
  constexpr std::size_t count = 2'000'000;
  std::vector<loan::bound_query> queries(count);
  for (loan::bound_query &q : queries) {
    q.rate_estimate = rate();
    q.months = months();
    q.principal = gen::coin(g) ? gen::any_int(g) : gen::uniform(g, 1, 5'000'000);
    const double level =
        q.principal * q.rate_estimate / (1.0 - 1.0 / gen::power(1.0 + q.rate_estimate, q.months));
    const double payment = gen::below(g, 3) == 0 ? static_cast<double>(gen::any_int(g))
                                                 : level + gen::uniform_real(g, -2.0, 2.0);
    q.payment = gen::clamp_payment(payment);
  }
  std::vector<loan::bound_verdict> together(count);
  loan::verdicts_from_bounds(queries, together);
  std::size_t settled = 0;
  int failures = 0;
  for (std::size_t i = 0; i < count && failures < 10; ++i) {
    const loan::bound_verdict alone = loan::verdict_from_bounds(queries[i]);
    settled += alone != loan::bound_verdict::unknown ? 1 : 0;
    if (together[i] != alone) {
      const loan::bound_query &q = queries[i];
      ADD_FAILURE() << "query " << std::hexfloat << q.rate_estimate << ' ' << q.principal << ' '
                    << q.payment << ' ' << q.months << ": " << static_cast<int>(together[i])
                    << " together, " << static_cast<int>(alone) << " alone";
      ++failures;
    }
  }
  // Both kinds of answer in number, or the comparison says little.
  EXPECT_GT(settled, count / 10);
  EXPECT_LT(settled, count * 9 / 10);
}

} // namespace
