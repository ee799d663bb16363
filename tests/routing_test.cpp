// The routing of src/routing.h at the edge of each threshold, one line per
// case, as doc/design.md's routing tables describe it. Every path is exact,
// so a threshold moved or an edge turned the wrong way fails no verdict
// test: the program only gets slower. These tables catch it.
#include "routing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using loan::engine;
using loan::month_method;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

double above(double x) { return std::nextafter(x, inf); }
double below(double x) { return std::nextafter(x, -inf); }

struct engine_case {
  int32_t months;
  double estimate;
  engine expected;
  const char *why;
};

TEST(routing, records_the_bounds_leave) {
  const engine_case cases[] = {
      {loan::short_term, 0.01, engine::side_by_side, "a usual rate up to short_term months"},
      {loan::short_term + 1, 0.01, engine::long_term, "past short_term, any rate"},
      {loan::few_months, 0.0, engine::side_by_side, "few_months, even with no interest"},
      {loan::few_months + 1, 0.0, engine::long_term, "past few_months, no interest"},
      {loan::few_months + 1, -0.0, engine::long_term, "negative zero is no interest too"},
      {loan::few_months + 1, below(loan::usual_smallest_rate), engine::long_term, "tiny"},
      {loan::few_months + 1, loan::usual_smallest_rate, engine::side_by_side, "smallest usual"},
      {loan::few_months + 1, -loan::usual_smallest_rate, engine::side_by_side, "negative too"},
      {loan::few_months + 1, loan::usual_largest_rate, engine::side_by_side, "largest usual"},
      {loan::few_months + 1, above(loan::usual_largest_rate), engine::long_term, "large"},
      {loan::few_months + 1, -above(loan::usual_largest_rate), engine::long_term, "large, below"},
      {loan::few_months + 1, inf, engine::long_term, "infinite"},
      {loan::few_months + 1, nan, engine::long_term, "not a number"},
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
      {loan::runs_largest_rate, month_method::runs, "runs up to runs_largest_rate"},
      {above(loan::runs_largest_rate), month_method::singly, "beyond it"},
      {-above(loan::runs_largest_rate), month_method::singly, "beyond it, negative"},
      {nan, month_method::singly, "not a number"},
      {loan::two_month_below, month_method::runs, "1 + rate = 0: one-month runs"},
      {below(loan::two_month_below), month_method::two_month_runs, "the sign flips"},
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

TEST(routing, when_first_return_maps_pay) {
  // 2^-33: four pieces, paid for from returns_from months.
  const double few = 0x1p-33;
  // -2^-22: 1027 pieces; 2^-22: 2051.
  const double many = 0x1p-22;
  const uint32_t from = loan::returns_from;
  const auto paid_for = static_cast<uint32_t>(loan::months_per_piece * 1027);
  const auto paid_for_positive = static_cast<uint32_t>(loan::months_per_piece * 2051);
  const returns_case cases[] = {
      {few, from, true, "few pieces, from returns_from months"},
      {few, from - 1, false, "below returns_from months"},
      {-few, from, true, "negative rates alike"},
      {0.0, from, true, "no interest: three pieces"},
      {-many, paid_for - 1, false, "finding the pieces costs more than the months"},
      {-many, paid_for, true, "the pieces pay"},
      {many, paid_for, false, "positive rates: as many pieces again"},
      {many, paid_for_positive - 1, false, "positive rates: below their pieces' cost"},
      {many, paid_for_positive, true, "positive rates: the pieces pay"},
      {loan::returns_largest_positive_rate, 1U << 31, true, "largest positive rate"},
      {above(loan::returns_largest_positive_rate), 1U << 31, false, "beyond it"},
      {-loan::returns_largest_negative_rate, 1U << 31, true, "largest negative rate"},
      {-above(loan::returns_largest_negative_rate), 1U << 31, false, "beyond it"},
      {nan, from, false, "not a number"},
  };
  for (const returns_case &c : cases) {
    EXPECT_EQ(loan::returns_pay(c.estimate, c.months), c.expected)
        << c.why << ": estimate " << std::hexfloat << c.estimate << " months " << c.months;
  }
}

} // namespace
