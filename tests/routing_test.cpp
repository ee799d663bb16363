// The correctness limits among the routing thresholds (src/engine/routing.h
// and the limits it refers to), at the edge of each, one line per case:
// past such a limit a shortcut's argument no longer holds, so its edge is
// written here as a value, never as the constant it checks, and a limit
// moved the wrong way fails. The thresholds marked "Time only" are not
// restated: every engine is exact wherever a record goes, which the
// differential tests check, and the benchmarks watch the time.
#include "balance_bounds.h"
#include "routing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using loan::month_method;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

struct method_case {
  double estimate;
  month_method expected;
  const char *why;
};

// The runs' argument needs the rounding grids of rates up to 2^28 in size;
// beyond it, and for rates that are not numbers, months go singly.
TEST(routing, runs_only_within_their_argument) {
  const method_case cases[] = {
      {0x1p28, month_method::runs, "runs up to 2^28"},
      {-0x1p28, month_method::two_month_runs, "down to -2^28, two-month runs"},
      {0x1.0000000000001p28, month_method::singly, "beyond 2^28"},
      {-0x1.0000000000001p28, month_method::singly, "beyond it, negative"},
      {inf, month_method::singly, "infinite"},
      {-inf, month_method::singly, "infinite, negative"},
      {nan, month_method::singly, "not a number"},
  };
  for (const method_case &c : cases) {
    EXPECT_EQ(loan::month_method_for(c.estimate), c.expected)
        << c.why << ": estimate " << std::hexfloat << c.estimate;
  }
}

struct bounds_case {
  double rate;
  int32_t principal;
  int32_t payment;
  bool settled;
  const char *why;
};

// The bounds' argument needs q = 1 + rate at least 1/2 and |rate| <= 1:
// rates from -1/2 to 1 are asked, others left unknown whatever the loan.
// One month of each loan here ends far from zero, which the bounds settle
// wherever they are asked.
TEST(routing, bounds_only_within_their_argument) {
  const bounds_case cases[] = {
      {-0.5, 100, 100, true, "-1/2: a month takes 100 to -50"},
      {-0x1.0000000000001p-1, 100, 100, false, "below -1/2"},
      {1.0, 100, 300, true, "1: a month takes 100 to -100"},
      {0x1.0000000000001p0, 100, 300, false, "above 1"},
      {-1.0, 100, 100, false, "-1: q = 0"},
      {nan, 100, 300, false, "not a number"},
  };
  for (const bounds_case &c : cases) {
    const loan::bound_verdict v = loan::verdict_from_bounds({c.rate, c.principal, c.payment, 1});
    EXPECT_EQ(v != loan::bound_verdict::unknown, c.settled)
        << c.why << ": rate " << std::hexfloat << c.rate;
  }
}

} // namespace
