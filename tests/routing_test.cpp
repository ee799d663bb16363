// The routing of src/engine/routing.h at the edge of each threshold, one
// line per case, as doc/design.md's routing tables describe it. Most
// thresholds decide only time, so a threshold moved or an edge turned the
// wrong way fails no verdict test: the program only gets slower. These
// tables catch it. Edges are written as values, never as the constants
// they check.
#include "routing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using loan::engine;
using loan::month_method;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

struct engine_case {
  int32_t months;
  double estimate;
  engine expected;
  const char *why;
};

// The edges are written as values, not as the constants of routing.h, so
// that a threshold moved there fails here. A record's month count is a
// multiple of four; the rows take each function's own edges all the same,
// so that a threshold moved by one fails.
TEST(routing, records_the_bounds_leave) {
  const engine_case cases[] = {
      {720, 0.01, engine::side_by_side, "a usual rate up to 720 months"},
      {721, 0.01, engine::long_term, "past 720 months, any rate"},
      {721, -0.01, engine::long_term, "past 720 months, a negative rate"},
      {32, 0.0, engine::side_by_side, "32 months, even with no interest"},
      {32, 0x1p40, engine::side_by_side, "32 months, even a huge rate"},
      {33, 0.0, engine::long_term, "past 32 months, no interest"},
      {33, -0.0, engine::long_term, "negative zero is no interest too"},
      {33, 0x1.fffffffffffffp-33, engine::long_term, "tiny: below 2^-32"},
      {33, 0x1p-32, engine::side_by_side, "2^-32, the smallest usual rate"},
      {33, -0x1p-32, engine::side_by_side, "negative too"},
      {33, -0x1.fffffffffffffp-33, engine::long_term, "tiny, negative"},
      {33, 0.5, engine::side_by_side, "1/2, the largest usual rate"},
      {33, -0.5, engine::side_by_side, "-1/2"},
      {33, 0x1.0000000000001p-1, engine::long_term, "large: beyond 1/2"},
      {33, -0x1.0000000000001p-1, engine::long_term, "large, below -1/2"},
      {720, 0x1.0000000000001p-1, engine::long_term, "large, up to 720 months too"},
      {33, inf, engine::long_term, "infinite"},
      {33, nan, engine::long_term, "not a number"},
  };
  for (const engine_case &c : cases) {
    EXPECT_EQ(loan::engine_for(c.months, c.estimate), c.expected)
        << c.why << ": months " << c.months << " estimate " << std::hexfloat << c.estimate;
  }
}

struct method_case {
  double estimate;
  month_method expected;
  const char *why;
};

TEST(routing, how_the_long_term_engine_goes_over_months) {
  const method_case cases[] = {
      {0x1p-20, month_method::runs, "small rates: runs, whatever the payment"},
      {0x1p28, month_method::runs, "runs up to 2^28"},
      {-0x1p28, month_method::two_month_runs, "down to -2^28, two-month runs"},
      {0x1.0000000000001p28, month_method::singly, "beyond 2^28"},
      {-0x1.0000000000001p28, month_method::singly, "beyond it, negative"},
      {0x1p40, month_method::singly, "far beyond it"},
      {inf, month_method::singly, "infinite"},
      {nan, month_method::singly, "not a number"},
      {-1.0, month_method::runs, "1 + rate = 0: one-month runs"},
      {-0x1.0000000000001p0, month_method::two_month_runs, "below -1 the sign flips"},
      {-2.0, month_method::two_month_runs, "-2, the sign flips"},
  };
  for (const method_case &c : cases) {
    EXPECT_EQ(loan::month_method_for(c.estimate), c.expected)
        << c.why << ": estimate " << std::hexfloat << c.estimate;
  }
}

struct returns_case {
  double estimate;
  uint32_t months;
  bool expected;
  const char *why;
};

// The months a piece of the month map must pay for, written out: the rows marked "budget" below
// take their month counts from it, so a change of the budget in routing.h is made here, once.
constexpr uint32_t budget = 1000;

TEST(routing, when_first_return_maps_pay) {
  // 2^-32: 5 pieces, twice |rate| x 2^32 and 3, for a positive rate.
  // (Smaller positive rates never get here: their interest never counts,
  // a closed form.) -2^-32: 4 pieces, and -2^-60 3, within 4096 months
  // while the budget is at most 1024 months a piece.
  const double few = 0x1p-32;
  // -2^-22: 1027 pieces; 2^-22: 2051.
  const double many = 0x1p-22;
  // The longest term a record has, 12 x 178956970 months.
  const uint32_t longest = 2147483640;
  const returns_case cases[] = {
      {-few, 4096, true, "few pieces, from 4096 months"},
      {-few, 4095, false, "below 4096 months"},
      {-0x1p-60, 4096, true, "a unit toward zero a month: 3 pieces, from 4096 months"},
      {-0x1p-60, 4095, false, "below 4096 months"},
      {few, budget * 5, true, "budget: a positive rate's 5 pieces pay"},
      {few, budget * 5 - 1, false, "budget: below their cost"},
      {-many, budget * 1027 - 1, false, "budget: finding the pieces costs more than the months"},
      {-many, budget * 1027, true, "budget: the pieces pay"},
      {many, budget * 1027, false, "budget: positive rates have as many pieces again"},
      {many, budget * 2051 - 1, false, "budget: positive, below their pieces' cost"},
      {many, budget * 2051, true, "budget: positive, the pieces pay"},
      {0x1p-21, longest, true, "2^-21, the largest positive rate"},
      {0x1.0000000000001p-21, longest, false, "beyond it"},
      {0x1p-20, longest, false, "2^-20: within the negative limit, beyond the positive"},
      {-0x1p-18, longest, true, "-2^-18, the largest negative rate"},
      {-0x1.0000000000001p-18, longest, false, "beyond it"},
      {nan, 4096, false, "not a number"},
      {inf, longest, false, "infinite"},
  };
  for (const returns_case &c : cases) {
    EXPECT_EQ(loan::returns_pay(c.estimate, c.months), c.expected)
        << c.why << ": estimate " << std::hexfloat << c.estimate << " months " << c.months;
  }
}

} // namespace
