// The bounds stage on everyday loans: whatever it settles must be the
// reference's verdict, and it must settle nearly all of them. Were it to
// stop settling them, every answer would stay right and only the program
// would get slower, which no other test would notice.
#include "balance_bounds.h"
#include "month_step.h"
#include "record_generators.h"
#include "repayment_verdict.h"
#include "vector_levels.h"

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

// Eight queries at a time, as the program asks, at every vector level
// (four lanes to a register with AVX2, two without), against one at a
// time, which runs the one-lane code: the same verdicts, on queries that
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
  std::vector<loan::bound_verdict> alone(count);
  std::size_t settled = 0;
  for (std::size_t i = 0; i < count; ++i) {
    alone[i] = loan::verdict_from_bounds(queries[i]);
    settled += alone[i] != loan::bound_verdict::unknown ? 1U : 0U;
  }
  for (const vectors::level level : vector_levels::here()) {
    const vectors::limited guard(level);
    std::vector<loan::bound_verdict> together(count);
    loan::verdicts_from_bounds(queries, together);
    int failures = 0;
    for (std::size_t i = 0; i < count && failures < 10; ++i) {
      if (together[i] != alone[i]) {
        const loan::bound_query &q = queries[i];
        ADD_FAILURE() << vector_levels::name(level) << " query " << std::hexfloat << q.rate_estimate
                      << ' ' << q.principal << ' ' << q.payment << ' ' << q.months << ": "
                      << static_cast<int>(together[i]) << " together, "
                      << static_cast<int>(alone[i]) << " alone";
        ++failures;
      }
    }
  }
  // Both kinds of answer in number, or the comparison says little.
  EXPECT_GT(settled, count / 10);
  EXPECT_LT(settled, count * 9 / 10);
}

// The bounds at the edges of their margin: for a principal, payment and
// term, the last rate estimate given one answer and the next double up,
// given the next (found by bisecting the rate between the two answers).
// The margin covers every rounding the argument counts: a unit of it
// more or less anywhere, or the YES or NO test moved, moves some edge past
// a row here. Each row is asked alone, which runs the one-lane code, and
// eight at a time at every vector level, which runs the four-lane code
// with AVX2 and the two-lane code without.
struct edge_case {
  double rate;
  int32_t principal;
  int32_t payment;
  uint32_t months;
  loan::bound_verdict expected;
  const char *why;
};

TEST(balance_bounds, edges_of_the_margin) {
  using loan::bound_verdict;
  const bound_verdict yes = bound_verdict::yes;
  const bound_verdict no = bound_verdict::no;
  const bound_verdict unknown = bound_verdict::unknown;
  const edge_case cases[] = {
      {0x1.476d776275cfdp-7, 100, 2, 720, yes, "a small loan: the last YES"},
      {0x1.476d776275cfep-7, 100, 2, 720, unknown, "its band reaches 1 exactly"},
      {0x1.e269a4905b0c7p-11, 10000, 18, 720, unknown, "the last left unknown"},
      {0x1.e269a4905b0c8p-11, 10000, 18, 720, no, "the first NO"},
      {0x1.1b9426714ac5bp-10, 1000, 1, 720, unknown, "the last left unknown"},
      {0x1.1b9426714ac5cp-10, 1000, 1, 720, no, "the first NO"},
      {0x1.06248c3ddbfabp-10, 1000000000, 1949040, 720, yes, "a large loan: the last YES"},
      {0x1.06248c3ddbfacp-10, 1000000000, 1949040, 720, unknown, "the first left unknown"},
      {0x1.47859624220e9p-7, 1000000, 88847, 12, yes, "one year: the last YES"},
      {0x1.47859624220eap-7, 1000000, 88847, 12, unknown, "the first left unknown"},
      {0x1.47a24b709fe6fp-7, 1000000, 88847, 12, unknown, "the last left unknown"},
      {0x1.47a24b709fe70p-7, 1000000, 88847, 12, no, "the first NO"},
      {0x1.3332e5b5f36ffp-2, 1000000, 313454, 12, yes, "30 % a month: the last YES"},
      {0x1.3332e5b5f3700p-2, 1000000, 313454, 12, unknown, "the first left unknown"},
      {0x1.333377657755ap-2, 1000000, 313454, 12, unknown, "the last left unknown"},
      {0x1.333377657755bp-2, 1000000, 313454, 12, no, "the first NO"},
      {-0x1.38e057910abep-7, 1000, 1, 720, yes, "a negative rate: the last YES"},
      {-0x1.38e057910abdfp-7, 1000, 1, 720, unknown, "the first left unknown"},
  };
  const auto name = [](bound_verdict v) {
    return v == bound_verdict::yes ? "YES" : v == bound_verdict::no ? "NO" : "unknown";
  };
  for (const edge_case &c : cases) {
    const loan::bound_query query{c.rate, c.principal, c.payment, c.months};
    const bound_verdict alone = loan::verdict_from_bounds(query);
    EXPECT_EQ(alone, c.expected) << c.why << ": rate " << std::hexfloat << c.rate << " principal "
                                 << c.principal << " payment " << c.payment << " months "
                                 << c.months << ": expected " << name(c.expected) << ", alone "
                                 << name(alone);
    for (const vectors::level level : vector_levels::here()) {
      const vectors::limited guard(level);
      const std::vector<loan::bound_query> eight(8, query);
      std::vector<bound_verdict> together(eight.size());
      loan::verdicts_from_bounds(eight, together);
      for (const bound_verdict v : together) {
        EXPECT_EQ(v, c.expected) << c.why << ", eight at a time (" << vector_levels::name(level)
                                 << "): " << name(v);
      }
    }
  }
}

} // namespace
