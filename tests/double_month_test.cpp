// The month in doubles (double_month.h) against the extended-format
// month: the premise of its argument (the double value after interest lies
// within the margin of the extended one), every certified month against
// next_balance on random and on near-whole values and near the limits, the
// four-lane instance against the one-double one, and batches of loans the
// side-by-side lanes step against the plain loop.
#include "double_month.h"
#include "explanation.h"
#include "fast_explanation.h"
#include "fast_verdict.h"
#include "month_loop.h"
#include "month_step.h"
#include "record_generators.h"
#include "repayment_verdict.h"
#include "side_by_side.h"
#include "test_scale.h"
#include "vector_level.h"
#include "vector_levels.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

using loan::double_month::watch;

// A monthly rate from an annual one, and its double.
struct rate_pair {
  float annual;
  ext::value rate;
  double estimate;
};

rate_pair rate_of(float annual) {
  const ext::value rate = ext::monthly_rate(annual);
  return {annual, rate, ext::to_double(rate)};
}

// Annual rates whose monthly rate's double is at most 1/2 in size, every
// binade from 2^-20 % up about equally likely.
rate_pair any_usual_rate(gen::engine &g) {
  for (;;) {
    const rate_pair r = rate_of(gen::either_sign_rate(g, 0x1p-20, 600.0));
    if (std::abs(r.estimate) <= 0.5) {
      return r;
    }
  }
}

int32_t any_balance(gen::engine &g) {
  switch (gen::uniform(g, 0, 3)) {
  case 0:
    return gen::uniform(g, -100000, 100000);
  case 1:
    return gen::uniform(g, -50000000, 50000000);
  case 2:
    return gen::coin(g) ? INT32_MAX - gen::uniform(g, 0, 1 << 24)
                        : INT32_MIN + gen::uniform(g, 0, 1 << 24);
  default:
    return gen::any_bits(g);
  }
}

// Payments within the doubles' limit of 2^30 in size.
int32_t any_payment(gen::engine &g) {
  switch (gen::uniform(g, 0, 2)) {
  case 0:
    return gen::uniform(g, -1000, 100000);
  case 1:
    return gen::coin(g) ? (1 << 30) - gen::uniform(g, 0, 1000)
                        : -(1 << 30) + gen::uniform(g, 0, 1000);
  default:
    return gen::uniform(g, -(1 << 30), 1 << 30);
  }
}

std::string describe(const rate_pair &r, int32_t balance, int32_t payment, int months) {
  std::ostringstream out;
  out << "annual rate " << std::hexfloat << r.annual << " (" << std::defaultfloat << r.annual
      << ") monthly estimate " << std::hexfloat << r.estimate << std::defaultfloat << " balance "
      << balance << " payment " << payment << " months " << months;
  return out.str();
}

// What `months` double months give, and whether they are certified.
struct stepped {
  double balance;
  bool certain;
};

stepped double_months(double rate, int32_t balance, int32_t payment, int months) {
  double b = balance;
  const double p = payment;
  watch<double> kept = loan::double_month::fresh_watch<double>();
  for (int m = 0; m < months; ++m) {
    loan::double_month::month(b, rate, p, kept);
  }
  bool sure = false;
  loan::double_month::certain(kept, sure);
  return {b, sure};
}

int32_t extended_months(ext::value rate, int32_t balance, int32_t payment, int months) {
  for (int m = 0; m < months; ++m) {
    balance = loan::next_balance(rate, balance, payment);
  }
  return balance;
}

// Counts of a comparison run: cases, certified ones, and uncertified ones
// whose double result was wrong (the fallback mattered).
struct tally {
  uint64_t cases = 0;
  uint64_t certified = 0;
  uint64_t caught = 0;
  int failures = 0;
};

void compare(const rate_pair &r, int32_t balance, int32_t payment, int months, tally &t) {
  const stepped fast = double_months(r.estimate, balance, payment, months);
  const int32_t exact = extended_months(r.rate, balance, payment, months);
  ++t.cases;
  if (!fast.certain) {
    t.caught += fast.balance != static_cast<double>(exact) ? 1 : 0;
    return;
  }
  ++t.certified;
  if (fast.balance != static_cast<double>(exact) && t.failures++ < 10) {
    ADD_FAILURE() << describe(r, balance, payment, months) << ": extended " << exact
                  << ", certified double " << fast.balance;
  }
}

// The premise: the double value after interest within the margin of the
// extended one, wherever it is below 2^31 in size (elsewhere no month is
// certified). The largest distance seen is compared with the margin, so a
// margin below what the roundings reach fails here even where no value
// falls between the two. Aimed at large errors too: balances near 2^31
// with negative rates, whose grown values stay below 2^31 but in its top
// binade, where the double sum rounds the most. Needs the x87 format as
// the oracle (long double is something else on other processors).
TEST(double_month, grown_value_within_the_margin) {
#if LDBL_MANT_DIG != 64
  GTEST_SKIP() << "long double is not the extended format here";
#else
  gen::engine g(71);
  const uint64_t count = test_scale::count(2000000);
  long double worst = 0.0L;
  uint64_t compared = 0;
  for (uint64_t i = 0; i < count; ++i) {
    // Any extended rate up to 1/2, not only those of binary32 annual rates:
    // 64 random bits of significand.
    const bool large = gen::coin(g);
    const long double significand = static_cast<long double>(g()) * 0x1p-64L;
    const int binade = large ? -2 : gen::uniform(g, -40, -2);
    const long double size =
        large ? 0.25L + 0.25L * significand : std::ldexp(1.0L + significand, binade);
    const long double rate = large || gen::coin(g) ? -size : size;
    const int32_t balance = large ? (gen::coin(g) ? INT32_MAX - gen::uniform(g, 0, 1 << 29)
                                                  : INT32_MIN + gen::uniform(g, 0, 1 << 29))
                                  : any_balance(g);
    const auto b = static_cast<long double>(balance);
    const long double interest = rate * b;
    const long double extended = b + interest;
    const double estimate = static_cast<double>(rate);
    if (!(std::abs(estimate) <= 0.5)) {
      continue;
    }
    const double grown = loan::double_month::grown(static_cast<double>(balance), estimate);
    if (!(std::abs(grown) < 0x1p31)) {
      continue;
    }
    ++compared;
    const long double distance = std::abs(static_cast<long double>(grown) - extended);
    if (distance > worst) {
      worst = distance;
    }
  }
  EXPECT_GT(compared, count / 2);
  EXPECT_LT(worst, 0x1p-21L);
  EXPECT_LT(worst, static_cast<long double>(loan::double_month::margin));
  // The roundings reach within a binade of the margin (the table's terms
  // do not all peak at once: the largest seen is just below 2^-22), so a
  // margin two binades lower fails above.
  EXPECT_GT(worst, 0x1p-23L);
#endif
}

// Random rates, balances and payments, one month and blocks of months: a
// certified block is the extended months' balance.
TEST(double_month, certified_months_are_the_extended_months) {
  gen::engine g(72);
  tally t;
  const uint64_t count = test_scale::count(2000000);
  for (uint64_t i = 0; i < count && t.failures < 10; ++i) {
    const rate_pair r = any_usual_rate(g);
    const int32_t balance = any_balance(g);
    const int32_t payment = any_payment(g);
    const int months = gen::coin(g) ? 1 : gen::uniform(g, 2, 24);
    compare(r, balance, payment, months, t);
  }
  // Many are certified: the margins are not so wide that the doubles are
  // never used (balances past 2^30, a good half of these, are not).
  EXPECT_GT(t.certified, t.cases / 3);
}

// Aimed at the margin: whole and eighth percentages on balances that are
// multiples of 1200, whose interest lies within a rounding of a whole
// number, where the double and the extended values may cut to different
// whole numbers; and balances near 2^30 and 2^31, where the double month
// leaves the certified range. The fallback must matter on some.
TEST(double_month, near_whole_values_and_limits) {
  gen::engine g(73);
  tally t;
  const uint64_t count = test_scale::count(1000000);
  for (uint64_t i = 0; i < count && t.failures < 10; ++i) {
    int32_t balance = 0;
    rate_pair r{};
    if (gen::coin(g)) {
      const float annual = static_cast<float>(gen::uniform(g, -4800, 4800)) / 8.0F;
      r = rate_of(annual);
      const int32_t multiple = 1200 * gen::uniform(g, -1789569, 1789569);
      balance = multiple + (gen::coin(g) ? 0 : gen::uniform(g, -2, 2));
    } else {
      r = any_usual_rate(g);
      // One draw a statement (seeded_draws.h), in 64 bits, then wrapped.
      const int64_t top = gen::coin(g) ? int64_t{1} << 30 : INT32_MAX;
      const int64_t end = gen::coin(g) ? top : -top;
      const int64_t near = end + (gen::coin(g) ? gen::uniform(g, -4096, 4096) : 0);
      balance = loan::wrap(static_cast<uint32_t>(near));
    }
    const int32_t payment = any_payment(g);
    compare(r, balance, payment, gen::coin(g) ? 1 : gen::uniform(g, 2, 12), t);
  }
  EXPECT_GT(t.caught, 0U);
}

// Where the margin lies: rates of 2^-22 and 2^-23 a month (annual
// 1200 * 2^-22 % and half that, exact all the way), on whose balances the
// double and extended months are exact, so only the check decides. A
// month within 2^-21 of a whole number, that distance included, is left to
// the extended month; one farther is certified.
TEST(double_month, margin_is_two_to_the_minus_21) {
  struct margin_case {
    float annual;
    int32_t balance;
    bool certain;
    const char *why;
  };
  const margin_case cases[] = {
      {0x1.2cp-12F, 1, false, "1 + 2^-22"},
      {0x1.2cp-12F, -1, false, "-1 - 2^-22"},
      {0x1.2cp-12F, 2, false, "2 + 2^-21: the margin itself"},
      {0x1.2cp-12F, 3, true, "3 + 3 * 2^-22"},
      {0x1.2cp-12F, -3, true, "-3 - 3 * 2^-22"},
      {0x1.2cp-12F, 4194303, false, "2^22 - 2^-22"},
      {0x1.2cp-12F, 4194301, true, "2^22 - 2 - 3 * 2^-22"},
      {0x1.2cp-13F, 3, false, "3 + 3 * 2^-23, within the margin"},
      {0x1.2cp-13F, 5, true, "5 + 5 * 2^-23, past it"},
      {0x1.2cp-13F, 0, false, "0: a whole number"},
  };
  for (const margin_case &c : cases) {
    const rate_pair r = rate_of(c.annual);
    const stepped fast = double_months(r.estimate, c.balance, 0, 1);
    EXPECT_EQ(fast.certain, c.certain) << c.why << ": " << describe(r, c.balance, 0, 1);
    EXPECT_EQ(fast.balance, static_cast<double>(extended_months(r.rate, c.balance, 0, 1))) << c.why;
  }
}

// Which records the doubles take: rates up to 1/2 a month in size (their
// doubles), payments up to 2^30; not a number and infinities not.
TEST(double_month, admits_rates_to_one_half_and_payments_to_2_to_30) {
  struct admit_case {
    double estimate;
    int32_t payment;
    bool admitted;
  };
  const admit_case cases[] = {
      {0.5, 0, true},
      {-0.5, 0, true},
      {0x1.0000000000001p-1, 0, false},
      {-0x1.0000000000001p-1, 0, false},
      {0.01, 1073741824, true},
      {0.01, -1073741824, true},
      {0.01, 1073741825, false},
      {0.01, -1073741825, false},
      {0.01, INT32_MIN, false},
      {__builtin_nan(""), 100, false},
      {__builtin_inf(), 100, false},
  };
  for (const admit_case &c : cases) {
    EXPECT_EQ(loan::double_month::admits(c.estimate, c.payment), c.admitted)
        << std::hexfloat << c.estimate << std::defaultfloat << " payment " << c.payment;
  }
}

// The watch's argument on garbage (double_month.h): lanes::smaller takes
// a NaN second operand and lanes::larger keeps its first against one, one
// lane or two.
TEST(double_month, smaller_takes_a_nan_and_larger_keeps_its_record) {
  using loan::lanes::two;
  const double nan = __builtin_nan("");
  EXPECT_TRUE(std::isnan(loan::lanes::smaller(0.25, nan)));
  EXPECT_EQ(loan::lanes::larger(0x1p40, nan), 0x1p40);
  const two kept{0.25, 0x1p40};
  const two month{nan, nan};
  const two least = loan::lanes::smaller(kept, month);
  const two most = loan::lanes::larger(kept, month);
  EXPECT_TRUE(std::isnan(least[0]) && std::isnan(least[1]));
  EXPECT_EQ(most[0], 0.25);
  EXPECT_EQ(most[1], 0x1p40);
}

// A block whose balance grows until it overflows and stays infinite, far
// longer than any block stepped: never certified.
TEST(double_month, a_block_gone_infinite_stays_uncertain) {
  const rate_pair r = rate_of(600.0F); // 1/2 a month, exact
  double b = 0x1p30 - 1;
  const double payment = -0x1p30;
  watch<double> kept = loan::double_month::fresh_watch<double>();
  for (int m = 0; m < 3000; ++m) {
    loan::double_month::month(b, r.estimate, payment, kept);
  }
  bool sure = true;
  loan::double_month::certain(kept, sure);
  EXPECT_FALSE(sure);
  EXPECT_TRUE(std::isinf(b)) << b;
  EXPECT_TRUE(std::isnan(kept.nearness)) << kept.nearness;
  EXPECT_TRUE(std::isinf(kept.largest)) << kept.largest;
}

#ifdef LOANCHECK_AVX2
// Four lanes through the AVX2 instance.
[[gnu::flatten]] AVX2 void four_months(const double *rate, const int32_t *balance,
                                       const int32_t *payment, int months, double *out,
                                       bool *certain) {
  using loan::lanes::four;
  // Lanes set one by one, not by lanes:: calls: see lanes.h on AVX2 code.
  four b;
  four p;
  four r;
  for (std::size_t i = 0; i < 4; ++i) {
    b[i] = balance[i];
    p[i] = payment[i];
    r[i] = rate[i];
  }
  watch<four> kept = loan::double_month::fresh_watch<four>();
  for (int m = 0; m < months; ++m) {
    loan::double_month::month(b, r, p, kept);
  }
  loan::lanes::mask<four> sure;
  loan::double_month::certain(kept, sure);
  for (std::size_t i = 0; i < 4; ++i) {
    out[i] = b[i];
    certain[i] = sure[i] != 0;
  }
}

// Each lane of a register gives what one double gives.
TEST(double_month, four_lanes_are_one_double_each) {
  if (!avx2_usable()) {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  gen::engine g(74);
  int failures = 0;
  const uint64_t count = test_scale::count(200000);
  for (uint64_t i = 0; i < count && failures < 10; ++i) {
    rate_pair r[4];
    double rates[4];
    int32_t balances[4];
    int32_t payments[4];
    for (std::size_t k = 0; k < 4; ++k) {
      r[k] = any_usual_rate(g);
      rates[k] = r[k].estimate;
      balances[k] = any_balance(g);
      payments[k] = any_payment(g);
    }
    // Now and then a block long enough for balances to overflow.
    const int months = i % 64 == 0 ? 3000 : gen::uniform(g, 1, 24);
    double out[4];
    bool certain[4];
    four_months(rates, balances, payments, months, out, certain);
    for (std::size_t k = 0; k < 4; ++k) {
      const stepped one = double_months(rates[k], balances[k], payments[k], months);
      const bool same_balance =
          one.balance == out[k] || (std::isnan(one.balance) && std::isnan(out[k]));
      if ((!same_balance || one.certain != certain[k]) && failures++ < 10) {
        ADD_FAILURE() << describe(r[k], balances[k], payments[k], months) << " lane " << k
                      << ": one double " << one.balance << (one.certain ? " certain" : "")
                      << ", four lanes " << out[k] << (certain[k] ? " certain" : "");
      }
    }
  }
}
#endif

// Loan books whose balances end near zero: whole batches through
// fast_verdicts, so the side-by-side lanes fill, refill, drain and fall
// back, against the plain loop record by record, at every vector level:
// the lanes of doubles with AVX2, of integers without.
template <class Make>
void compare_batches(const char *name, uint64_t seed, uint64_t count, Make make) {
  gen::engine g(seed);
  std::vector<loan_record> records(count);
  for (loan_record &r : records) {
    r = make(g);
  }
  std::vector<verdict> expected(count);
  for (std::size_t i = 0; i < count; ++i) {
    expected[i] = loan::repayment_verdict(records[i]);
  }
  for (const vectors::level level : vector_levels::here()) {
    const vectors::limited guard(level);
    std::vector<verdict> fast(count);
    constexpr std::size_t batch = 4096;
    for (std::size_t start = 0; start < count; start += batch) {
      const std::size_t n = std::min<std::size_t>(batch, count - start);
      loan::fast_verdicts(std::span(records).subspan(start, n), std::span(fast).subspan(start, n));
    }
    int failures = 0;
    for (std::size_t i = 0; i < count && failures < 10; ++i) {
      if (fast[i] != expected[i]) {
        ++failures;
        const loan_record &r = records[i];
        ADD_FAILURE() << name << " (" << vector_levels::name(level) << ") record " << i << ": "
                      << r.principal << ' ' << r.payment << ' ' << r.years << ' ' << std::hexfloat
                      << r.annual_rate << std::defaultfloat << " reference "
                      << (expected[i] == verdict::yes ? "YES" : "NO");
      }
    }
  }
}

// The side-by-side stepper on its own, with terms of any length from 1
// month (blocks of every length, not only whole years), balances and
// payments anywhere in the 32-bit range and rates of every size, in
// batches from fewer records than a register holds to many times the
// lanes: each verdict against the months stepped in the extended format.
TEST(double_month, side_by_side_steps_every_record_to_its_end) {
  // A payment past 2^30 the doubles would get wrong over two months: at
  // 300 % a year (1/4 a month, exact) the first month's value after
  // interest, 2250000001.25, leaves the range, where the extended month
  // gives INT32_MIN and a balance of 947483648 after the payment, -15645440
  // after the second (YES); the doubles would keep 1050000001, then
  // 112500001 (NO), both within 2^30. Eight of them, a register's worth.
  {
    std::vector<loan::stepped_record> work;
    for (std::size_t i = 0; i < 8; ++i) {
      work.push_back({ext::monthly_rate(300.0F), 1800000001, 1200000000, 2, i});
    }
    std::vector<verdict> out(work.size(), verdict::no);
    loan::step_side_by_side(work, out);
    for (const verdict v : out) {
      EXPECT_EQ(v, verdict::yes) << "payment past 2^30 over two months";
    }
  }
  gen::engine g(79);
  const uint64_t batches = test_scale::count(400);
  int failures = 0;
  for (uint64_t b = 0; b < batches && failures < 10; ++b) {
    const auto size =
        static_cast<std::size_t>(gen::coin(g) ? gen::uniform(g, 1, 40) : gen::uniform(g, 41, 600));
    std::vector<loan::stepped_record> given(size);
    std::vector<loan::explanation> expected(size);
    for (std::size_t i = 0; i < size; ++i) {
      const float annual = gen::coin(g) ? any_usual_rate(g).annual : gen::special_rate(g);
      const int32_t balance = any_balance(g);
      const int32_t payment = gen::coin(g) ? any_payment(g) : gen::any_int(g);
      const int32_t left = gen::coin(g) ? gen::uniform(g, 1, 40) : gen::uniform(g, 1, 720);
      const ext::value rate = ext::monthly_rate(annual);
      given[i] = {rate, balance, payment, left, i};
      const month_loop::balance_and_payoff after =
          month_loop::stepped_with_payoff(rate, balance, payment, static_cast<uint64_t>(left));
      expected[i] = {loan::final_verdict(after.balance), false, after.balance, after.payoff};
    }
    // The same records through the lanes of every level: doubles and
    // integers with AVX2, integers alone without.
    for (const vectors::level level : vector_levels::here()) {
      const vectors::limited guard(level);
      std::vector<loan::stepped_record> work = given;
      std::vector<verdict> out(size, verdict::no);
      loan::step_side_by_side(work, out);
      work = given;
      std::vector<loan::explanation> why(size);
      for (std::size_t i = 0; i < size; ++i) {
        why[i] = loan::before_any_month(given[i].balance);
      }
      loan::step_side_by_side(work, why);
      for (std::size_t i = 0; i < size && failures < 10; ++i) {
        const loan::explanation &e = expected[i];
        if (out[i] != e.answer || why[i].answer != e.answer || why[i].balance != e.balance ||
            why[i].payoff != e.payoff) {
          ++failures;
          const loan::stepped_record &r = given[i];
          ADD_FAILURE() << vector_levels::name(level) << " batch " << b << " record " << i
                        << ": estimate " << std::hexfloat << ext::to_double(r.rate)
                        << std::defaultfloat << " balance " << r.balance << " payment " << r.payment
                        << " months " << r.left << ": expected balance " << e.balance << " paid in "
                        << e.payoff << ", stepped " << (out[i] == verdict::yes ? "YES" : "NO")
                        << ", explained " << why[i].balance << " paid in " << why[i].payoff;
        }
      }
    }
  }
}

// Round loans: principals of whole thousands, rates of whole or eighth
// percentages, payments near the instalment. The first month's interest
// lies within a rounding of a whole number.
loan_record round_loan(gen::engine &g) {
  loan_record r;
  r.principal = 1000 * gen::uniform(g, 1, 2000000);
  r.years = gen::uniform(g, 1, 30);
  r.annual_rate = static_cast<float>(gen::uniform(g, 1, 160)) / 8.0F;
  const double exact = gen::instalment(r.principal, r.years, r.annual_rate);
  r.payment = gen::clamp_payment(std::round(exact) + gen::uniform(g, -3, 3));
  return r;
}

// Balances that cross 2^30 or leave the 32-bit range within a short term:
// large principals, rates up to 1/2 a month either way, payments of either
// sign, some past 2^30 in size, some near the range's ends. The extended
// month gives INT32_MIN past the range, which the doubles do not, and a
// payment past 2^30 brings a balance cut to it back near zero.
loan_record leaving_range(gen::engine &g) {
  loan_record r;
  switch (gen::uniform(g, 0, 2)) {
  case 0:
    r.principal = gen::any_bits(g);
    break;
  case 1:
    r.principal = (gen::coin(g) ? 1 : -1) * (1 << 30);
    break;
  default:
    r.principal = gen::coin(g) ? INT32_MAX - gen::uniform(g, 0, 1 << 20)
                               : INT32_MIN + gen::uniform(g, 0, 1 << 20);
  }
  r.years = gen::uniform(g, 1, 3);
  r.annual_rate = static_cast<float>(gen::uniform_real(g, -600.0, 600.0));
  switch (gen::uniform(g, 0, 2)) {
  case 0:
    r.payment = gen::uniform(g, -(1 << 30), 1 << 30);
    break;
  case 1:
    r.payment = gen::any_bits(g);
    break;
  default:
    r.payment = gen::coin(g) ? INT32_MAX - gen::uniform(g, 0, 1 << 20)
                             : INT32_MIN + gen::uniform(g, 0, 1 << 20);
  }
  return r;
}

TEST(double_month, batches_of_loans_match_the_plain_loop) {
  compare_batches("instalment", 75, test_scale::count(40000), gen::instalment_book);
  compare_batches("boundary", 76, test_scale::count(20000), gen::boundary);
  compare_batches("round", 77, test_scale::count(20000), round_loan);
  compare_batches("leaving range", 78, test_scale::count(40000), leaving_range);
}

} // namespace
