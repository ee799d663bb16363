// Verdicts of the month-by-month reference on records whose answer hangs on
// one rule of the arithmetic.
#include "explanation.h"
#include "month_step.h"
#include "repayment_verdict.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <string>

namespace {

// One row of the verdict table. GoogleTest copies the rows, but why points at a string literal, so
// the copies stay valid.
struct verdict_case {
  const char *why;
  // Filled in the order principal, monthly payment, years, yearly rate in percent: {120, 10, 1,
  // 0.0F} owes 120 and pays 10 in each of 12 months, ending at 0.
  loan_record record;
  verdict expected;
};

constexpr verdict YES = verdict::yes;
constexpr verdict NO = verdict::no;
const float nan_rate = std::numeric_limits<float>::quiet_NaN();
const float inf_rate = std::numeric_limits<float>::infinity();

// The 117 and 118 rows sit on either side of one boundary. At 1% a month, 117 grows to 118.17, is
// cut to 118 and pays down to 108, then 99, 89 and so on to 9 and -1: YES. 118 goes to 109, 100,
// then exactly 101, so 91, and ends at 1: NO. The wrapping rows rely on 32-bit products: 12 x
// 1073741824 is 3 x 2^32, which leaves 0 months.
const verdict_case cases[] = {
    {"no interest, ends at exactly zero", {120, 10, 1, 0.0F}, YES},
    {"no interest, ends at 10", {130, 10, 1, 0.0F}, NO},
    {"months run on after reaching zero", {10, 10, 1, 0.0F}, YES},
    {"no months, balance stays", {100, 10, 0, 5.0F}, NO},
    {"no months, zero balance", {0, 5, 0, 5.0F}, YES},
    {"first month: zero interest reaches zero payment", {0, 0, 0, 5.0F}, NO},
    {"first month: zero payment, zero rate", {5, 0, 0, 0.0F}, NO},
    {"first month: interest equals payment", {100, 1, 1, 12.0F}, NO},
    {"truncation each month makes it YES", {117, 10, 1, 12.0F}, YES},
    {"interest of exactly 1 in month three", {118, 10, 1, 12.0F}, NO},
    {"negative balance cut toward zero", {600, 100, 1, 12.0F}, YES},
    {"negative years, positive principal", {100, 1, -1, 1.0F}, NO},
    {"negative years, negative principal", {-5, 1, -1, 1.0F}, YES},
    {"not-a-number rate, no months", {0, 0, 0, nan_rate}, YES},
    {"not-a-number rate resets the balance every month", {5, 1, 1, nan_rate}, NO},
    {"infinite rate on a zero balance gives not-a-number", {0, 1, 1, inf_rate}, NO},
    {"12 x years wraps to zero", {100, 1, 1073741824, 0.0F}, NO},
    {"12 x years wraps to a negative count", {-1, 1, 178956971, 0.0F}, YES},
    {"balance wraps below the 32-bit range", {-2147483647, 2, 1, 0.0F}, NO},
    {"grown leaves the range and resets", {2147483647, 2147483647, 1, 1.0F}, YES},
    // Each of the following changes verdict under one wrong shortcut.
    {"a single division by 1200 rounds the rate differently", {-2000, -15, 0, 9.0F}, YES},
    {"double instead of extended in the first-month test", {-8400, -7, 0, 1.0F}, NO},
    {"double instead of extended in the months", {1110840169, 95378872, 1, 5.55476856F}, YES},
    {"floor instead of truncation toward zero", {183, 0, 2, -2169.0F}, YES},
    {"stopping once the balance reaches zero", {585, -13, 1, -1283.0F}, NO},
};

class reference_verdict : public testing::TestWithParam<verdict_case> {};

TEST_P(reference_verdict, matches_hand_computed_answer) {
  const verdict_case &c = GetParam();
  EXPECT_EQ(loan::repayment_verdict(c.record), c.expected) << c.why;
}

// Shared by both tables: it needs only that the row type has a why member.
template <class Case> std::string named_by_why(const testing::TestParamInfo<Case> &info) {
  std::string name = info.param.why;
  for (char &c : name) {
    // GoogleTest takes only letters, digits and underscores in a parameter name. The cast matters
    // because isalnum is undefined for a negative char.
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      c = '_';
    }
  }
  // The index keeps names unique even if two reasons become the same text. The first verdict row
  // becomes 0_no_interest__ends_at_exactly_zero.
  return std::to_string(info.index) + "_" + name;
}

INSTANTIATE_TEST_SUITE_P(table, reference_verdict, testing::ValuesIn(cases),
                         named_by_why<verdict_case>);

// The balance after the term and the payoff month beside the verdict: the
// first month (from 1) after which the balance is <= 0, 0 for a principal
// already there, -1 for never; the first-month test leaves both unset.
struct explanation_case {
  const char *why;
  loan_record record;
  verdict answer;
  // When true, the row's balance and payoff are placeholders that the test does not compare.
  bool first_month_decided;
  int32_t balance;
  int32_t payoff;
};

// Payoff records the first crossing only, so it can disagree with the verdict. For {585, -13, 1,
// -1283.0F} month one gives -40.46, cut to -40, less -13 is -27: payoff 1. Later months climb back
// to 14 and settle at 13, hence NO. For {-2147483647, 2, 1, 0.0F} the first payment wraps to
// 2147483647 and eleven more leave 2147483625, while payoff stays 0.
const explanation_case explanations[] = {
    {"paid off in the last month", {117, 10, 1, 12.0F}, YES, false, -1, 12},
    {"one unit short, never paid", {118, 10, 1, 12.0F}, NO, false, 1, -1},
    {"first month decides: no balance, no payoff", {0, 0, 1, 12.0F}, NO, true, 0, -1},
    {"no months: the principal, paid already", {-5, 10, 0, 5.0F}, YES, false, -5, 0},
    {"a mortgage paid off 13 months early", {250000, 1600, 30, 6.5F}, YES, false, -22454, 347},
    {"ends at exactly zero in the last month", {120, 10, 1, 0.0F}, YES, false, 0, 12},
    {"zero after the first month, overpaid after", {10, 10, 1, 0.0F}, YES, false, -110, 1},
    {"no months, principal owed", {100, 10, 0, 5.0F}, NO, false, 100, -1},
    {"no months, zero principal counts as paid", {0, 5, 0, 5.0F}, YES, false, 0, 0},
    {"negative years run no month", {100, 1, -1, 1.0F}, NO, false, 100, -1},
    {"not-a-number rate resets every month", {5, 1, 1, nan_rate}, NO, false, 2147483647, -1},
    {"12 x years wraps to zero months", {100, 1, 1073741824, 0.0F}, NO, false, 100, -1},
    {"wraps below the range, paid at the start",
     {-2147483647, 2, 1, 0.0F},
     NO,
     false,
     2147483625,
     0},
    {"paid off in month two, then flips sign",
     {2147483647, 2147483647, 1, 1.0F},
     YES,
     false,
     -2147483646,
     2},
    {"paid off in month one, ends NO", {585, -13, 1, -1283.0F}, NO, false, 13, 1},
    {"paid off early, wraps round the range, ends NO",
     {300000000, 5000000, 30, 6.0F},
     NO,
     false,
     2142483648,
     72},
};

class reference_explanation : public testing::TestWithParam<explanation_case> {};

TEST_P(reference_explanation, matches_known_balance_and_payoff) {
  const explanation_case &c = GetParam();
  const loan::explanation e = loan::repayment_explanation(c.record);
  EXPECT_EQ(e.answer, c.answer) << c.why;
  // Holds the two entry points to each other, so a change to one that alters a verdict here shows
  // up.
  EXPECT_EQ(e.answer, loan::repayment_verdict(c.record)) << c.why;
  EXPECT_EQ(e.first_month_decided, c.first_month_decided) << c.why;
  if (!c.first_month_decided) {
    EXPECT_EQ(e.balance, c.balance) << c.why;
    EXPECT_EQ(e.payoff, c.payoff) << c.why;
  }
}

INSTANTIATE_TEST_SUITE_P(table, reference_explanation, testing::ValuesIn(explanations),
                         named_by_why<explanation_case>);

// One step of interest alone; annual_rate is a yearly percentage, so 12.0F means a hundredth each
// month.
struct month_case {
  float annual_rate;
  int32_t balance;
  int32_t whole;
};

// The balance after one month's interest, before the payment.
const month_case months[] = {
    {12.0F, 100, 101},               // interest of exactly 1
    {12.0F, 600, 606},               // grown exactly 606
    {12.0F, -79, -79},               // -79.79 cut toward zero
    {-800.0F, 1728, 576},            // a fused multiply-add would give 575
    {1.0F, 2147483647, INT32_MIN},   // above the range
    {-1.0F, INT32_MIN, -2145694078}, // the lowest value, moved inward
    {1.0F, -2147483648, INT32_MIN},  // below the range
};

TEST(month_step, cuts_grown_balance_to_whole_units) {
  for (const month_case &m : months) {
    const ext::value rate = ext::monthly_rate(m.annual_rate);
    EXPECT_EQ(loan::whole_after_interest(rate, m.balance), m.whole)
        << "rate " << m.annual_rate << " balance " << m.balance;
  }
}

// The lowest value less a payment of 1 wraps round to INT32_MAX. That is why the not-a-number row
// of the explanations ends at 2147483647 and is never paid off.
TEST(month_step, not_a_number_gives_lowest_value) {
  const ext::value rate = ext::monthly_rate(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(loan::whole_after_interest(rate, 5), INT32_MIN);
  EXPECT_EQ(loan::next_balance(rate, 5, 1), INT32_MAX);
}

} // namespace
