// The bounds stage on everyday loans: whatever it settles must be the
// reference's verdict, and it must settle nearly all of them. Were it to
// stop settling them, every answer would stay right and only the program
// would get slower, which no other test would notice.
#include "balance_bounds.h"
#include "month_step.h"
#include "record_generators.h"
#include "repayment_verdict.h"

#include <gtest/gtest.h>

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

} // namespace
