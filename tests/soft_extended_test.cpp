// Every integer extended operation against the x87 itself: tables of hard
// cases, then seeded random operands aimed at ties, integers and the 32-bit
// limits. Results must agree bit for bit.
// LOANCHECK_LONG_TESTS=1 adds every binary32 rate and ten times the operands.
#include "seeded_draws.h"
#include "soft_extended.h"
#include "test_scale.h"
#include "x87_extended.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The seeded and exhaustive loops stop once this many mismatches are tallied, so a broken
// operation does not flood the log; the table test runs to its end regardless.
constexpr int max_failures = 10;

uint64_t scaled(uint64_t count) { return test_scale::count(count, 10); }

// Copies the ten bytes that hold the 80-bit value: the significand from offset 0, sign and
// exponent from offset 8. The rest of a long double is padding with no defined content, so it must
// stay out of any comparison.
soft::value to_soft(long double x) {
  soft::value v;
  std::memcpy(&v.significand, &x, sizeof v.significand);
  std::memcpy(&v.sign_exponent, reinterpret_cast<const unsigned char *>(&x) + 8,
              sizeof v.sign_exponent);
  return v;
}

// The inverse of to_soft, for patterns that are awkward to reach by arithmetic. This format stores
// the leading one explicitly, so a normal number needs bit 63 of the significand set: 0x3FFF with
// 2^63 is 1.0.
long double from_bits(uint16_t sign_exponent, uint64_t significand) {
  long double x = 0.0L;
  std::memcpy(&x, &significand, sizeof significand);
  std::memcpy(reinterpret_cast<unsigned char *>(&x) + 8, &sign_exponent, sizeof sign_exponent);
  return x;
}

// Compares representations because == would accept -0 for +0 and reject a not-a-number that
// matches exactly.
bool same_bits(long double expected, soft::value actual) {
  const soft::value e = to_soft(expected);
  return e.significand == actual.significand && e.sign_exponent == actual.sign_exponent;
}

// The raw bits follow the hexfloat because two different not-a-number patterns can print as the
// same text.
std::string show(long double x) {
  const soft::value v = to_soft(x);
  char bits[40];
  std::snprintf(bits, sizeof bits, " [%04x:%016llx]", v.sign_exponent,
                static_cast<unsigned long long>(v.significand));
  std::ostringstream out;
  out << std::hexfloat << x << bits;
  return out.str();
}

std::string show(soft::value v) { return show(from_bits(v.sign_exponent, v.significand)); }

std::string show(float f) {
  char bits[16];
  std::snprintf(bits, sizeof bits, " [%08x]", std::bit_cast<uint32_t>(f));
  std::ostringstream out;
  out << std::hexfloat << f << bits;
  return out.str();
}

// Counts mismatches of one run and says when to give up.
struct tally {
  int failures = 0;
  bool full() const { return failures >= max_failures; }
};

// The operations on one operand, also the ones only read by estimates.
void check_value(tally &t, long double x) {
  const soft::value s = to_soft(x);
  const double hard_double = x87::to_double(x);
  const double soft_double = soft::to_double(s);
  // Any not-a-number will do for an estimate.
  const bool same_double = std::isnan(hard_double) ? std::isnan(soft_double)
                                                   : std::bit_cast<uint64_t>(soft_double) ==
                                                         std::bit_cast<uint64_t>(hard_double);
  // These three results share one failure and one count, so an operand wrong in several of them
  // adds only 1 to the tally.
  if (soft::is_zero(s) != x87::is_zero(x) || soft::sign_exponent(s) != x87::sign_exponent(x) ||
      !same_double) {
    ADD_FAILURE() << "is_zero/sign_exponent/to_double of " << show(x) << ": x87 " << std::hexfloat
                  << hard_double << ", soft " << soft_double;
    ++t.failures;
  }
}

void check_monthly_rate(tally &t, float rate) {
  const soft::value s = soft::monthly_rate(rate);
  const long double h = x87::monthly_rate(rate);
  if (!same_bits(h, s)) {
    ADD_FAILURE() << "monthly_rate(" << show(rate) << "): x87 " << show(h) << ", soft " << show(s);
    ++t.failures;
  }
}

void check_mul(tally &t, long double x, int32_t n) {
  const soft::value s = soft::mul(to_soft(x), n);
  const long double h = x87::mul(x, n);
  if (!same_bits(h, s)) {
    ADD_FAILURE() << "mul(" << show(x) << ", " << n << "): x87 " << show(h) << ", soft " << show(s);
    ++t.failures;
  }
}

void check_add(tally &t, long double x, int32_t n) {
  const soft::value s = soft::add(to_soft(x), n);
  const long double h = x87::add(x, n);
  if (!same_bits(h, s)) {
    ADD_FAILURE() << "add(" << show(x) << ", " << n << "): x87 " << show(h) << ", soft " << show(s);
    ++t.failures;
  }
}

void check_greater_equal(tally &t, long double x, int32_t n) {
  const bool s = soft::greater_equal(to_soft(x), n);
  const bool h = x87::greater_equal(x, n);
  if (s != h) {
    ADD_FAILURE() << "greater_equal(" << show(x) << ", " << n << "): x87 " << h << ", soft " << s;
    ++t.failures;
  }
}

// Infinities, not-a-number and values outside 32 bits are compared as well, so the integer code
// must return the same integer as the x87 for them too.
void check_to_int32(tally &t, long double x) {
  const int32_t s = soft::to_int32(to_soft(x));
  const int32_t h = x87::to_int32(x);
  if (s != h) {
    ADD_FAILURE() << "to_int32(" << show(x) << "): x87 " << h << ", soft " << s;
    ++t.failures;
  }
}

// --- tables

const float float_cases[] = {
    0.0F,
    -0.0F,
    12.0F,
    6.5F,
    100.0F,
    1200.0F,
    0.01F,
    1.0F,
    3.0F,
    300.0F,
    std::bit_cast<float>(0x00000001U),
    std::bit_cast<float>(0x007FFFFFU),
    std::bit_cast<float>(0x00800000U),
    std::bit_cast<float>(0x80000001U),
    FLT_MAX,
    -FLT_MAX,
    std::numeric_limits<float>::infinity(),
    -std::numeric_limits<float>::infinity(),
    std::numeric_limits<float>::quiet_NaN(),
    -std::numeric_limits<float>::quiet_NaN(),
    std::numeric_limits<float>::signaling_NaN(),
    std::bit_cast<float>(0x7FBFFFFFU),
    std::bit_cast<float>(0xFFC00001U),
};

// INT32_MIN is here because its magnitude, 2^31, does not fit an int32_t: code that splits an
// integer into sign and size must negate it in unsigned or wider arithmetic.
const int32_t int_cases[] = {
    0,
    1,
    -1,
    2,
    3,
    -3,
    12,
    -12,
    100,
    -100,
    1200,
    1 << 30,
    -(1 << 30),
    INT32_MAX,
    INT32_MAX - 1,
    INT32_MIN,
    INT32_MIN + 1,
    65535,
    65537,
};

// Scaling 1 by a power of two is exact at the exponents used here, so the table entries built from
// it are not blurred by ldexp.
long double two_to(int power) { return std::ldexp(1.0L, power); }

const long double inf = std::numeric_limits<long double>::infinity();

// Values with known trouble: halfway cases, the 32-bit limits, specials.
std::vector<long double> value_cases() {
  // With 64 significant bits the last place of 1.0 is 2^-63 and that of 2^30 is 2^-33. So 2^-34
  // added to the 1 << 30 of int_cases is an exact tie. Near the 32-bit limits, truncation keeps
  // 2147483647.5 and -2147483648.5 in range, while 2147483648 and -2147483649 are out.
  std::vector<long double> v = {
      0.0L,
      -0.0L,
      1.0L,
      -1.0L,
      0.5L,
      -0.5L,
      inf,
      -inf,
      std::numeric_limits<long double>::quiet_NaN(),
      -std::numeric_limits<long double>::quiet_NaN(),
      from_bits(0xFFFF, 0xC000000000000000U), // the x87 default not-a-number
      1.0L + two_to(-62),
      1.0L + two_to(-63),
      1.0L + 3 * two_to(-63),
      1.0L - two_to(-64),
      two_to(-34),
      3 * two_to(-34),
      two_to(-34) + two_to(-100),
      two_to(-33) + two_to(-34),
      2147483647.0L,
      2147483647.5L,
      2147483648.0L - two_to(-32),
      2147483648.0L,
      -2147483648.0L,
      -2147483648.5L,
      -2147483649.0L,
      -2147483649.0L + two_to(-31),
      4294967295.5L,
      -4294967295.5L,
      4294967296.0L,
      two_to(63),
      two_to(-156),
      two_to(200),
      LDBL_MAX,
      -LDBL_MAX,
      1.0L / 1200.0L,
      12.0L / 1200.0L,
      6.5L / 1200.0L,
  };
  // Adds the rates as the x87 computes them, so that mul, add and the comparisons also meet
  // operands with long rounded significands, not just tidy ones.
  for (const float f : float_cases) {
    v.push_back(x87::monthly_rate(f));
  }
  return v;
}

TEST(soft_extended, edge_cases) {
  tally t;
  for (const float f : float_cases) {
    check_monthly_rate(t, f);
  }
  for (const long double x : value_cases()) {
    check_value(t, x);
    check_to_int32(t, x);
    for (const int32_t n : int_cases) {
      check_mul(t, x, n);
      check_add(t, x, n);
      check_greater_equal(t, x, n);
    }
  }
  // Ties worked out by hand: 3 * (2^63 + 1) needs 65 bits and ends in 1,
  // so it goes up to even; 3 * (2^63 + 3) stays down on even.
  EXPECT_TRUE(same_bits(3 + two_to(-61), soft::mul(to_soft(1.0L + two_to(-63)), 3)));
  // In units of 2^-63 the exact product is 3 * 2^63 + 9, midway between + 8 and + 10 as the last
  // place is now 2. The even neighbour is + 8, which is the 2^-60 expected.
  EXPECT_TRUE(same_bits(3 + two_to(-60), soft::mul(to_soft(1.0L + 3 * two_to(-63)), 3)));
  EXPECT_TRUE(same_bits(two_to(30), soft::add(to_soft(two_to(-34)), 1 << 30)));
  EXPECT_TRUE(same_bits(two_to(30) + two_to(-32), soft::add(to_soft(3 * two_to(-34)), 1 << 30)));
  // Infinity times zero is invalid, and the x87's default not-a-number has its sign bit set:
  // 0xFFFF, where positive infinity has 0x7FFF.
  EXPECT_EQ(soft::sign_exponent(soft::mul(to_soft(inf), 0)), 0xFFFF);
}

// --- seeded random operands, drawn by the rules of seeded_draws.h

class operands {
public:
  // All draws come from this one generator, so their number and order fix the operands of a seed:
  // adding, dropping or moving a draw changes what follows it.
  explicit operands(uint64_t seed) : bits_(seed) {}

  uint64_t below(uint64_t n) { return gen::below(bits_, n); }

  float rate() {
    switch (below(4)) {
    case 0:
      return std::bit_cast<float>(static_cast<uint32_t>(bits_()));
    case 1: { // 0.01 to 300 with few digits
      constexpr double tens[] = {1.0, 10.0, 100.0, 1000.0};
      const auto digits = static_cast<double>(below(30000));
      return static_cast<float>(digits / tens[below(4)]);
    }
    case 2: // moderate magnitudes, every significand
      // Positive floats from 2^-15 (0x38000000) to just under 2^13 (0x46000000). Drawing the bit
      // pattern evenly makes each binade equally likely.
      return std::bit_cast<float>(static_cast<uint32_t>(0x38000000U + below(0x0E000000U)));
    default: { // subnormal and tiny
      // Patterns below 0x00800000 are zero or subnormal; the other half of this range is the
      // lowest binade of normal numbers. The sign is then drawn into bit 31.
      const uint64_t size = below(0x01000000U);
      return std::bit_cast<float>(static_cast<uint32_t>(size | (below(2) << 31)));
    }
    }
  }

  int32_t integer() {
    // Drawn before the switch, so it uses up a draw whichever case is chosen; moving it into case
    // 0 would change the operands that follow.
    const auto any = static_cast<int32_t>(static_cast<uint32_t>(bits_()));
    switch (below(5)) {
    case 0:
      return any;
    case 1:
      return static_cast<int32_t>(below(601)) - 300;
    case 2: // at the limits
      return below(2) == 0 ? INT32_MAX - static_cast<int32_t>(below(64))
                           : INT32_MIN + static_cast<int32_t>(below(64));
    case 3: { // few significant bits make exact ties frequent
      // An odd number up to 127 shifted by at most 23 places: the largest, 127 * 2^23, is below
      // 2^31, so neither the cast nor the negation overflows.
      const uint64_t odd = 2 * below(64) + 1;
      const auto n = static_cast<int32_t>(odd << below(24));
      return below(2) == 0 ? n : -n;
    }
    default: { // near a power of two
      // The power is at most 2^30, so adding -2 to 2 stays within 32 bits.
      const auto power = static_cast<int32_t>(uint32_t{1} << below(31));
      return power + static_cast<int32_t>(below(5)) - 2;
    }
    }
  }

  // A significand with a random run of trailing zeros, so that alignment
  // and rounding meet exact halves often.
  uint64_t significand() {
    // Bit 63 is forced on because a normal extended number needs its leading one; clearing at most
    // 63 low bits below never removes it. With zeros = 61 three bits are left, with 63 an exact
    // power of two.
    const uint64_t raw = bits_() | (uint64_t{1} << 63);
    const uint64_t zeros = below(64);
    uint64_t s = zeros == 0 ? raw : (raw & ~((uint64_t{1} << zeros) - 1)) | (uint64_t{1} << 63);
    // Such a bit can turn an exact half into slightly more than half, so rounding goes wrong if
    // low bits are dropped without a trace.
    if (below(4) == 0) {
      s |= uint64_t{1} << below(64); // a lone bit further down
    }
    return s;
  }

  long double value() {
    switch (below(5)) {
    case 0:
      return x87::monthly_rate(rate());
    case 1: { // anywhere from 2^-80 to 2^40
      const uint64_t exponent = 16383 - 80 + below(121);
      const auto sign_exponent = static_cast<uint16_t>(exponent | (below(2) << 15));
      return from_bits(sign_exponent, significand());
    }
    case 2: { // whole numbers and a hair either side, near the 32-bit limits too
      const long double whole =
          below(2) == 0
              ? static_cast<long double>(integer())
              : static_cast<long double>(static_cast<int64_t>(bits_() >> 29)) - 17179869184.0L;
      // From -4 to 4 units of 2^0 down to 2^-63. Beside a large whole number a small hair is
      // rounded away by the addition, which leaves the whole number itself.
      const auto units = static_cast<long double>(static_cast<int64_t>(below(9)) - 4);
      const long double hair = units * two_to(-static_cast<int>(below(64)));
      return whole + hair;
    }
    case 3: { // an interest already computed
      const long double x = x87::monthly_rate(rate());
      return x87::mul(x, integer());
    }
    // The shape of a month's grown balance, rate * n + m, except that m is drawn separately, so
    // the two terms may also cancel or differ widely in size.
    default: {
      const long double x = x87::monthly_rate(rate());
      const long double interest = x87::mul(x, integer());
      return x87::add(interest, integer());
    }
    }
  }

private:
  std::mt19937_64 bits_;
};

// sign * n - 1 + step with 32-bit wrap-around: an integer at or next to
// +-n, without signed overflow at the limits.
int32_t shifted(int sign, int32_t n, uint64_t step) {
  // Steps 0, 1 and 2 give one below, equal and one above. For sign -1, n = INT32_MIN and step 0,
  // base is 0x80000000 and the result 0x7FFFFFFF, INT32_MAX.
  const uint32_t base = sign < 0 ? 0U - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  return static_cast<int32_t>(base + static_cast<uint32_t>(step) - 1U);
}

// One random trial of each kind: operands drawn, checked against the x87.
void monthly_rate_trial(operands &gen, tally &t) { check_monthly_rate(t, gen.rate()); }

void mul_trial(operands &gen, tally &t) {
  // Drawn in its own statement because C++ leaves the order in which arguments are evaluated open:
  // two draws inside one call could give different operands under another compiler.
  const long double x = gen.value();
  check_mul(t, x, gen.integer());
}

void add_trial(operands &gen, tally &t) {
  const long double x = gen.value();
  // Half the time an integer that cancels most of x.
  const int32_t n = gen.below(2) == 0 ? gen.integer() : shifted(-1, x87::to_int32(x), gen.below(3));
  check_add(t, x, n);
}

void compare_and_truncate_trial(operands &gen, tally &t) {
  const long double x = gen.value();
  // A comparison can only change its answer next to x. For x = 7.5 this gives 6, 7 or 8, where 7
  // still compares true and 8 false.
  const int32_t near = shifted(1, x87::to_int32(x), gen.below(3));
  check_greater_equal(t, x, gen.below(2) == 0 ? near : gen.integer());
  check_to_int32(t, x);
  check_value(t, x);
}

struct random_case {
  const char *name;
  uint64_t seed;
  uint64_t count;
  void (*trial)(operands &, tally &);
};

// Each row has its own seed and its own generator, so changing the count or the draws of one trial
// leaves the operands of the others as they were.
const random_case random_cases[] = {
    {"monthly_rate", 1, 20'000'000, monthly_rate_trial},
    {"mul", 2, 35'000'000, mul_trial},
    {"add", 3, 35'000'000, add_trial},
    // greater_equal, to_int32 and the estimates, each on the same operand.
    {"compare_and_truncate", 4, 15'000'000, compare_and_truncate_trial},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// random_case; without it a failing case would be shown as raw bytes.
void PrintTo(const random_case &c, std::ostream *out) { *out << c.name; }

class soft_extended_random : public testing::TestWithParam<random_case> {};

TEST_P(soft_extended_random, matches_the_x87) {
  const random_case &c = GetParam();
  // Generator and tally are local to the test, so a case run alone or in another order meets the
  // same operands.
  operands gen(c.seed);
  tally t;
  const uint64_t count = scaled(c.count);
  for (uint64_t i = 0; i < count && !t.full(); ++i) {
    c.trial(gen, t);
  }
  std::printf("compared %llu random operands of %s with the x87\n",
              static_cast<unsigned long long>(count), c.name);
}

// GoogleTest accepts only letters, digits and underscores in these names, and no duplicates, which
// limits what the name field may hold.
std::string case_name(const testing::TestParamInfo<random_case> &param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(operations, soft_extended_random, testing::ValuesIn(random_cases),
                         case_name);

TEST(soft_extended, every_binary32_rate) {
  if (!test_scale::long_tests()) {
    GTEST_SKIP() << "set LOANCHECK_LONG_TESTS=1 to try all 2^32 rates";
  }
  tally t;
  // The counter has 64 bits because a 32-bit one would wrap from UINT32_MAX to 0, always satisfy
  // the condition and never end the loop.
  for (uint64_t bits = 0; bits <= UINT32_MAX && !t.full(); ++bits) {
    check_monthly_rate(t, std::bit_cast<float>(static_cast<uint32_t>(bits)));
  }
  std::printf("compared every binary32 rate's monthly_rate with the x87\n");
}

} // namespace
