// The fast engine against the plain month-by-month reference on generated
// records: every verdict and, for the long-term engine, every balance must
// be identical.
#include "balance_after_months.h"
#include "balance_bounds.h"
#include "explanation.h"
#include "fast_explanation.h"
#include "fast_verdict.h"
#include "integer_month.h"
#include "month_loop.h"
#include "month_step.h"
#include "record_generators.h"
#include "repayment_verdict.h"
#include "return_maps.h"
#include "test_scale.h"
#include "vector_levels.h"

#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace {

int64_t scaled(int64_t count) {
  return static_cast<int64_t>(test_scale::count(static_cast<uint64_t>(count)));
}

// Whether the long-term engine gives the stepped balance, alone and with
// the payoff month it searches for; reports the case where it does not.
bool engine_matches_stepping(float rate, int32_t start, int32_t payment, uint32_t months) {
  const ext::value monthly = ext::monthly_rate(rate);
  const month_loop::balance_and_payoff expected =
      month_loop::stepped_with_payoff(monthly, start, payment, months);
  const int32_t actual = loan::balance_after_months(monthly, start, payment, months);
  const loan::balance_and_payoff explained =
      loan::balance_and_payoff_after_months(monthly, start, payment, months);
  const bool same = actual == expected.balance && explained.balance == expected.balance &&
                    explained.payoff == expected.payoff;
  if (!same) {
    ADD_FAILURE() << "rate " << std::hexfloat << rate << std::defaultfloat << " (" << rate
                  << ") balance " << start << " payment " << payment << " months " << months
                  << ": reference " << expected.balance << " paid off in " << expected.payoff
                  << ", engine " << actual << ", with the payoff " << explained.balance
                  << " paid off in " << explained.payoff;
  }
  return same;
}

std::string describe(const loan_record &r) {
  std::ostringstream out;
  out << r.principal << ' ' << r.payment << ' ' << r.years << ' ' << std::hexfloat << r.annual_rate
      << " (" << std::defaultfloat << r.annual_rate << ")";
  return out.str();
}

// A generated case's test is named by the case.
template <class Case> std::string named(const testing::TestParamInfo<Case> &param) {
  return param.param.name;
}

const char *text(verdict v) { return v == verdict::yes ? "YES" : "NO"; }

// Judges `records` three ways, the reference, fast_verdict one at a time
// and fast_verdicts on all of them at once, and reports every record where
// they differ, up to ten failures in all. `first` numbers the first record.
void compare_batch(const char *name, std::span<const loan_record> records, int64_t first,
                   int &failures) {
  std::vector<verdict> together(records.size());
  loan::fast_verdicts(records, together);
  for (std::size_t i = 0; i < records.size() && failures < 10; ++i) {
    const loan_record &r = records[i];
    const verdict expected = loan::repayment_verdict(r);
    const verdict alone = loan::fast_verdict(r);
    if (alone != expected || together[i] != expected) {
      ADD_FAILURE() << name << " record " << first + static_cast<int64_t>(i) << " (place " << i
                    << " in a batch of " << records.size() << "): " << describe(r) << " reference "
                    << text(expected) << ", alone " << text(alone) << ", in the batch "
                    << text(together[i]);
      ++failures;
    }
  }
}

std::string text(const loan::explanation &e) {
  if (e.first_month_decided) {
    return std::string(text(e.answer)) + " - - (first month)";
  }
  return std::string(text(e.answer)) + " " + std::to_string(e.balance) + " " +
         std::to_string(e.payoff);
}

bool operator==(const loan::explanation &a, const loan::explanation &b) {
  return a.answer == b.answer && a.first_month_decided == b.first_month_decided &&
         a.balance == b.balance && a.payoff == b.payoff;
}

// As compare_batch, for the verdict, the final balance and the payoff month
// of fast_explanation and fast_explanations against the plain loop's.
void compare_explained_batch(const char *name, std::span<const loan_record> records, int64_t first,
                             int &failures) {
  std::vector<loan::explanation> together(records.size());
  loan::fast_explanations(records, together);
  for (std::size_t i = 0; i < records.size() && failures < 10; ++i) {
    const loan_record &r = records[i];
    const loan::explanation expected = loan::repayment_explanation(r);
    const loan::explanation alone = loan::fast_explanation(r);
    if (!(alone == expected) || !(together[i] == expected)) {
      ADD_FAILURE() << name << " record " << first + static_cast<int64_t>(i) << " (place " << i
                    << " in a batch of " << records.size() << "): " << describe(r) << " reference "
                    << text(expected) << ", alone " << text(alone) << ", in the batch "
                    << text(together[i]);
      ++failures;
    }
  }
}

using batch_check = void (*)(const char *, std::span<const loan_record>, int64_t, int &);

// The sizes of the batches handed to fast_verdicts, taken in turn: one
// record, fewer than the stepper's lanes, a few lanes' worth, about one of
// the engine's chunks, and several.
constexpr std::size_t batch_sizes[] = {1000, 1, 7, 8, 9, 30, 255, 256, 257, 2500};

template <typename Make>
void compare_generated(const char *name, uint64_t seed, int64_t count, Make make,
                       batch_check compare) {
  gen::engine g(seed);
  const std::string label = std::string(name) + " (seed " + std::to_string(seed) + ")";
  int failures = 0;
  std::vector<loan_record> batch;
  int64_t done = 0;
  for (std::size_t turn = 0; done < count && failures < 10; ++turn) {
    const auto size =
        std::min(static_cast<int64_t>(batch_sizes[turn % std::size(batch_sizes)]), count - done);
    batch.clear();
    for (int64_t i = 0; i < size; ++i) {
      batch.push_back(make(g));
    }
    compare(label.c_str(), batch, done, failures);
    done += size;
  }
  std::printf("%s: %lld records compared\n", name, static_cast<long long>(count));
}

// A family of generated records, and how many of them a run compares.
struct family {
  const char *name;
  uint64_t seed;
  int64_t count;
  loan_record (*make)(gen::engine &);
};

// The families whose terms run to billions of months, with the term cut to
// what the plain loop affords: up to `most_years` years, taken from the
// drawn term so the draws stay those of the family.
template <loan_record (*make)(gen::engine &), int32_t most_years>
loan_record cut_term(gen::engine &g) {
  loan_record r = make(g);
  r.years = 1 + r.years % most_years;
  return r;
}

loan_record rounding_edges(gen::engine &g) { return gen::rounding_edges(g, 100); }

// Every family of record_generators.h, so that a stage giving a wrong
// verdict shows on any kind of record, not only on the kinds it was
// written for. Terms of up to 60 years go to the bounds and the stepper's
// lanes, longer ones to the long-term engine.
const family families[] = {
    {"everyday", 1, 1000000, gen::everyday},
    {"boundary", 2, 300000, gen::boundary},
    {"hostile", 3, 1000000, gen::hostile},
    {"lapping_terms", 11, 300, gen::lapping_terms},
    {"rounding_edges", 12, 300000, rounding_edges},
    {"long_term_up_to_60_years", 13, 200000, cut_term<gen::long_term, 60>},
    {"long_term_up_to_3000_years", 14, 10000, cut_term<gen::long_term, 3000>},
    {"wrapping_up_to_60_years", 15, 200000, cut_term<gen::wrapping, 60>},
    {"wrapping_up_to_3000_years", 16, 10000, cut_term<gen::wrapping, 3000>},
    {"small_rates_up_to_60_years", 17, 200000, cut_term<gen::small_rates, 60>},
    {"small_rates_up_to_3000_years", 18, 10000, cut_term<gen::small_rates, 3000>},
    {"lapping_up_to_60_years", 19, 200000, cut_term<gen::lapping, 60>},
    {"lapping_up_to_3000_years", 20, 10000, cut_term<gen::lapping, 3000>},
};

// A failure names the family rather than printing its bytes.
void PrintTo(const family &f, std::ostream *out) { *out << f.name; }

class fast_verdict : public testing::TestWithParam<family> {};

TEST_P(fast_verdict, alone_and_in_batches_as_the_reference) {
  const family &f = GetParam();
  compare_generated(f.name, f.seed, scaled(f.count), f.make, compare_batch);
}

INSTANTIATE_TEST_SUITE_P(generated, fast_verdict, testing::ValuesIn(families), named<family>);

class fast_explanation : public testing::TestWithParam<family> {};

TEST_P(fast_explanation, alone_and_in_batches_as_the_reference) {
  const family &f = GetParam();
  compare_generated(f.name, f.seed, scaled(f.count), f.make, compare_explained_batch);
}

INSTANTIATE_TEST_SUITE_P(generated, fast_explanation, testing::ValuesIn(families), named<family>);

// The same families, a fifth as many, at each narrower vector level than
// the widest here: the bounds two lanes to a register instead of four,
// and every stepped record in integer lanes instead of doubles.
class narrower_vectors : public testing::TestWithParam<family> {};

TEST_P(narrower_vectors, verdicts_and_explanations_as_the_reference) {
  const family &f = GetParam();
  for (const vectors::level level : vector_levels::here()) {
    if (level == vectors::available()) {
      continue;
    }
    const vectors::limited guard(level);
    const std::string name = std::string(f.name) + " " + vector_levels::name(level);
    compare_generated(name.c_str(), f.seed, scaled(f.count / 5), f.make, compare_batch);
    compare_generated(name.c_str(), f.seed, scaled(f.count / 5), f.make, compare_explained_batch);
  }
}

INSTANTIATE_TEST_SUITE_P(generated, narrower_vectors, testing::ValuesIn(families), named<family>);

std::vector<loan_record> small_values() {
  const float rates[] = {0.0F,     -0.0F,    1.0F,     12.0F,   -12.0F, 100.0F,  -1200.0F,
                         -2400.0F, -1800.0F, -3600.0F, 2400.0F, 1e-30F, -1e-30F, 7.1F};
  std::vector<loan_record> records;
  for (const float rate : rates) {
    for (int32_t principal = -12; principal <= 12; ++principal) {
      for (int32_t payment = -4; payment <= 4; ++payment) {
        for (int32_t years = -1; years <= 3; ++years) {
          records.push_back({principal, payment, years, rate});
        }
      }
    }
  }
  return records;
}

TEST(fast_verdict, small_values_exhaustively) {
  const std::vector<loan_record> records = small_values();
  int failures = 0;
  compare_batch("small values", records, 0, failures);
  std::printf("small values: %zu records compared\n", records.size());
}

TEST(fast_explanation, small_values_exhaustively) {
  const std::vector<loan_record> records = small_values();
  int failures = 0;
  compare_explained_batch("small values", records, 0, failures);
  std::printf("small values: %zu records explained\n", records.size());
}

// The long-term engine on its own, balance by balance, over terms the plain
// loop can still afford.
struct long_case {
  float rate;
  int32_t balance;
  int32_t payment;
  uint32_t months;
};

long_case long_term(gen::engine &g) {
  long_case c{gen::special_rate(g), gen::any_int(g), gen::any_int(g),
              static_cast<uint32_t>(gen::uniform(g, 1, 40000))};
  if (gen::uniform(g, 0, 2) == 0) {
    // Near a fixed point: interest close to the payment, where runs are long.
    c.rate = gen::uniform_rate(g, -30.0, 30.0);
    const double monthly = static_cast<double>(c.rate) / 1200.0;
    c.payment = gen::clamp_payment(monthly * c.balance + gen::uniform(g, -50, 50));
  }
  return c;
}

TEST(balance_after_months, balances_match_month_by_month_stepping) {
  gen::engine g(4);
  const int64_t count = scaled(20000);
  int failures = 0;
  for (int64_t i = 0; i < count && failures < 10; ++i) {
    const long_case c = long_term(g);
    failures += engine_matches_stepping(c.rate, c.balance, c.payment, c.months) ? 0 : 1;
  }
  std::printf("long terms: %lld balances compared\n", static_cast<long long>(count));
}

// Rates around the powers of two where the long-term engine changes how it
// works: interest that can never count, interest of one unit toward zero,
// and ordinary runs.
TEST(balance_after_months, rates_at_the_edges_of_its_regimes) {
  gen::engine g(5);
  int64_t count = 0;
  int failures = 0;
  for (int exponent = -72; exponent <= -24 && failures < 10; ++exponent) {
    for (const float sign : {1.0F, -1.0F}) {
      float rate = sign * std::ldexp(1200.0F, exponent);
      for (int nudge = 0; nudge < 6; ++nudge, rate = std::nextafter(rate, 0.0F)) {
        for (int i = 0; i < 20; ++i) {
          const int32_t start = gen::any_int(g);
          const int32_t payment = gen::any_int(g);
          // Short terms take runs; long ones first-return maps for small rates.
          const auto months = static_cast<uint32_t>(i % 2 == 0 ? gen::uniform(g, 1, 3000)
                                                               : gen::uniform(g, 4096, 12000));
          ++count;
          failures += engine_matches_stepping(rate, start, payment, months) ? 0 : 1;
        }
      }
    }
  }
  std::printf("regime edges: %lld balances compared\n", static_cast<long long>(count));
}

// Monthly rates just below -2, where two-month runs flip the balance's
// sign each month, with the balance after a run's second month the first
// at or below 0: after a run of one step taken as such, or a run cut to
// one step where its second lands on 0. Found among generated starts; the
// plain loop's figures, so that a payoff check skipped at either place
// shows as a later payoff month.
TEST(balance_after_months, payoff_at_the_end_of_a_two_month_run) {
  struct payoff_case {
    float rate;
    int32_t start;
    int32_t payment;
    uint32_t months;
    int32_t balance;
    int32_t payoff;
  };
  const payoff_case cases[] = {
      // Cut to one step, landing on 0.
      {-2400.00024F, 1, -6550680, 704, -351, 2},
      {-2419.14722F, 29, -259, 3880, -2147483389, 18},
      {-2400.01978F, 169349, -169383, 761, -728, 33},
      {-2400.02881F, 75913, -75932, 417, -190, 37},
      {-2400.11719F, 12053, -12082, 1069, -506, 57},
      {-2401.68164F, 944, -976, 535, -236, 63},
      {-2403.63232F, 19469, -23083, 3141, -103942411, 123},
      // A run of one step.
      {-2400.10303F, 1785642, -1785797, 871, -68792, 3},
      {-2403.92554F, 1490, -1515, 2357, -1290499, 13},
      {-2400.01709F, 351092, -353954, 1367, -558, 1145},
  };
  for (const payoff_case &c : cases) {
    const loan::balance_and_payoff after = loan::balance_and_payoff_after_months(
        ext::monthly_rate(c.rate), c.start, c.payment, c.months);
    EXPECT_EQ(after.balance, c.balance) << "rate " << c.rate << " start " << c.start;
    EXPECT_EQ(after.payoff, c.payoff) << "rate " << c.rate << " start " << c.start;
    EXPECT_TRUE(engine_matches_stepping(c.rate, c.start, c.payment, c.months));
  }
}

// A start for the first-return maps, drawn by one of the cases below.
struct maps_query {
  float rate;
  int32_t start;
  int32_t payment;
  uint32_t months;
};

// Small rates with payments that make the balance wrap around the 32-bit
// range every month or two.
maps_query wrapping_every_month_or_two(gen::engine &g, int64_t) {
  const float rate = gen::either_sign_rate(g, 1e-25, 3e-3);
  const int32_t start = gen::any_int(g);
  int32_t payment = gen::any_int(g);
  if (gen::uniform(g, 0, 1) == 0) {
    payment = gen::uniform(g, 0, 1) == 0 ? INT32_MAX - gen::uniform(g, 0, 100000000)
                                         : INT32_MIN + gen::uniform(g, 0, 100000000);
  }
  const auto months = static_cast<uint32_t>(gen::uniform(g, 1, 300000));
  return {rate, start, payment, months};
}

// Terms of millions of months at rates where the month map has thousands
// of pieces: the balances the jumps land on fall into a cycle that no
// window holds, and only the remaining months modulo its period are jumped.
maps_query cycling_after_the_jumps(gen::engine &g, int64_t i) {
  const float rate = gen::either_sign_rate(g, 6e-4, 4e-3);
  const int32_t start = gen::any_int(g);
  const int32_t payment = i % 2 == 0 ? gen::any_int(g) : INT32_MAX - gen::uniform(g, 0, 100000000);
  const auto months = static_cast<uint32_t>(gen::uniform(g, 8000000, 12000000));
  return {rate, start, payment, months};
}

struct maps_case {
  const char *name;
  uint64_t seed;
  int64_t count;
  maps_query (*make)(gen::engine &, int64_t);
  // The share of queries that must go to the end by jumps alone, in
  // hundredths.
  int64_t least_percent_by_jumps;
};

const maps_case maps_cases[] = {
    {"wrapping_every_month_or_two", 6, 3000, wrapping_every_month_or_two, 75},
    {"cycling_after_the_jumps", 9, 12, cycling_after_the_jumps, 0},
};

void PrintTo(const maps_case &c, std::ostream *out) { *out << c.name; }

// The first-return maps, called directly so that no threshold of the
// long-term engine hides them. Whatever the jumps leave is stepped, so a
// wrong jump shows.
class return_maps : public testing::TestWithParam<maps_case> {};

TEST_P(return_maps, balances_match_month_by_month_stepping) {
  const maps_case &c = GetParam();
  gen::engine g(c.seed);
  const int64_t count = scaled(c.count);
  int64_t answered = 0;
  int failures = 0;
  for (int64_t i = 0; i < count && failures < 10; ++i) {
    const maps_query q = c.make(g, i);
    const ext::value monthly = ext::monthly_rate(q.rate);
    const int32_t expected = month_loop::stepped(monthly, q.start, q.payment, q.months);
    const loan::months_ahead ahead =
        loan::advance_by_returns(monthly, q.start, q.payment, q.months);
    const int32_t actual =
        month_loop::stepped(monthly, ahead.balance, q.payment, ahead.months_left);
    answered += ahead.months_left == 0 ? 1 : 0;
    if (actual != expected) {
      ADD_FAILURE() << c.name << ": rate " << std::hexfloat << q.rate << std::defaultfloat << " ("
                    << q.rate << ") balance " << q.start << " payment " << q.payment << " months "
                    << q.months << ": reference " << expected << ", first returns " << actual
                    << " with " << ahead.months_left << " months left";
      ++failures;
    }
  }
  EXPECT_GE(answered * 100, count * c.least_percent_by_jumps);
  std::printf("%s: %lld balances compared, %lld by jumps alone\n", c.name,
              static_cast<long long>(count), static_cast<long long>(answered));
}

INSTANTIATE_TEST_SUITE_P(generated, return_maps, testing::ValuesIn(maps_cases), named<maps_case>);

// Payments near j/k of 2^32 for k up to 16, within a few units to a million,
// with monthly rates of 2^-26 to 2^-18 of either sign: the balance laps the
// range in near-rational steps, which runs over k months and first-return
// maps jump over, and k-month cycles where the laps close exactly.
TEST(balance_after_months, balances_where_payments_lap_the_range_near_j_over_k) {
  gen::engine g(10);
  const int64_t count = scaled(800);
  int failures = 0;
  for (int64_t i = 0; i < count && failures < 10; ++i) {
    const float rate = gen::either_sign_rate(g, 1200.0 * 0x1p-26, 1200.0 * 0x1p-18);
    const int32_t start = gen::any_int(g);
    const uint64_t k = 1 + gen::below(g, 16);
    const uint64_t j = gen::below(g, k + 1);
    const int32_t reach = int32_t{1} << gen::uniform(g, 0, 20);
    const int32_t offset = gen::uniform(g, -reach, reach);
    const int32_t payment =
        loan::wrap(static_cast<uint32_t>((j << 32) / k) + static_cast<uint32_t>(offset));
    const auto months = static_cast<uint32_t>(gen::uniform(g, 1000, 300000));
    failures += engine_matches_stepping(rate, start, payment, months) ? 0 : 1;
  }
  std::printf("lapping near j/k: %lld balances compared\n", static_cast<long long>(count));
}

// The month in 64-bit integers against the extended-format month: any rate
// (the integer form declines those of 3.5 a month and over), tiny rates,
// rates near whole numbers a month, balances anywhere and at the ends of
// the range, and round rates on round balances, whose interest lands on or
// next to whole units, where the integer form must hand over.
TEST(integer_month, matches_the_extended_month) {
  gen::engine g(7);
  const int64_t count = scaled(4000000);
  const int32_t edges[] = {0, 1, -1, INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1};
  int failures = 0;
  for (int64_t i = 0; i < count && failures < 10; ++i) {
    float rate = 0.0F;
    int32_t balance = gen::any_int(g);
    switch (i % 7) {
    case 0:
      rate = gen::either_sign_rate(g, 1e-30, 5000.0);
      break;
    case 6:
      // Tiny rates, where interest moves a balance by one unit toward zero
      // or not at all: around 2^-66 to 2^-30 a month.
      rate = gen::either_sign_rate(g, 1200.0 * 0x1p-66, 1200.0 * 0x1p-30);
      break;
    case 1:
      rate = gen::special_rate(g);
      balance = edges[gen::uniform(g, 0, 6)];
      break;
    case 2:
      rate = static_cast<float>(gen::uniform(g, -20000, 20000)) / 4.0F;
      balance = gen::uniform(g, -1789569, 1789569) * 1200;
      break;
    case 3:
      // Monthly rates near whole numbers, where the split of the rate and
      // the sign of the grown value change.
      rate = static_cast<float>(1200 * gen::uniform(g, -4, 4));
      rate += gen::either_sign_rate(g, 1e-7, 100.0);
      break;
    case 4:
      rate = gen::any_float(g);
      break;
    default:
      // Rates of 4 to 2^40 a month with balances whose grown value lands
      // near either end of the 32-bit range, where the month's result
      // leaves it or not.
      rate = gen::uniform_rate(g, 1.0, 2.0);
      rate = std::ldexp(rate, gen::uniform(g, 12, 50));
      rate = gen::uniform(g, 0, 1) == 0 ? rate : -rate;
      if (gen::uniform(g, 0, 3) != 0) {
        const double growth = 1.0 + static_cast<double>(rate) / 1200.0;
        const double end = gen::uniform(g, 0, 1) == 0 ? 0x1p31 : -0x1p31 - 1.0;
        balance = static_cast<int32_t>(std::llround(end / growth)) + gen::uniform(g, -3, 3);
      }
      break;
    }
    const ext::value monthly = ext::monthly_rate(rate);
    const int32_t payment = gen::any_int(g);
    const int32_t expected = loan::next_balance(monthly, balance, payment);
    const int32_t actual = loan::integer_month(monthly, payment)(balance);
    if (actual != expected) {
      ADD_FAILURE() << "rate " << std::hexfloat << rate << std::defaultfloat << " (" << rate
                    << ") balance " << balance << " payment " << payment << ": extended "
                    << expected << ", integers " << actual;
      ++failures;
    }
  }
  std::printf("integer months: %lld compared\n", static_cast<long long>(count));
}

// Rates from 1e-3 to 3 % a year with payments that carry the balance around
// the 32-bit range about once in one, two or three months: too many pieces
// for first-return maps and no runs, so months are stepped until they cycle.
TEST(balance_after_months, balances_where_months_are_stepped_until_they_cycle) {
  gen::engine g(8);
  const int64_t count = scaled(400);
  int failures = 0;
  for (int64_t i = 0; i < count && failures < 10; ++i) {
    const float rate = gen::either_sign_rate(g, 1e-3, 3.0);
    const int32_t start = gen::any_int(g);
    const int32_t near[] = {INT32_MAX, INT32_MIN, 1431655765, -1431655765};
    int32_t payment = gen::any_int(g);
    if (i % 3 != 0) {
      const int32_t target = near[gen::uniform(g, 0, 3)];
      payment =
          target > 0 ? target - gen::uniform(g, 0, 1000000) : target + gen::uniform(g, 0, 1000000);
    }
    const auto months = static_cast<uint32_t>(gen::uniform(g, 4096, 200000));
    failures += engine_matches_stepping(rate, start, payment, months) ? 0 : 1;
  }
  std::printf("stepped until they cycle: %lld balances compared\n", static_cast<long long>(count));
}

// The balance after `months` months without jumping over any: the months
// are stepped until a balance comes back (Brent's cycle finding), and past
// the first return only the months left over whole cycles are stepped. The
// month map depends on the balance alone, so that is the balance stepping
// every month would reach. Nothing when no balance comes back within
// `most` months stepped.
std::optional<int32_t> stepped_around_the_cycle(ext::value rate, int32_t start, int32_t payment,
                                                uint64_t months, uint64_t most) {
  const auto month = [&](int32_t b) { return loan::next_balance(rate, b, payment); };
  // The period: the hare runs on from a tortoise left at powers of two.
  uint64_t power = 1;
  uint64_t period = 1;
  int32_t tortoise = start;
  int32_t hare = month(start);
  for (uint64_t stepped = 1; tortoise != hare; ++stepped) {
    if (stepped == most) {
      return std::nullopt;
    }
    if (power == period) {
      tortoise = hare;
      power *= 2;
      period = 0;
    }
    hare = month(hare);
    ++period;
  }
  // The first month of the cycle: two walkers a period apart meet there.
  tortoise = start;
  hare = month_loop::stepped(rate, start, payment, period);
  uint64_t first = 0;
  for (; tortoise != hare; ++first) {
    tortoise = month(tortoise);
    hare = month(hare);
  }
  const uint64_t needed = months <= first ? months : first + (months - first) % period;
  return month_loop::stepped(rate, start, payment, needed);
}

// Whether the long-term engine and fast_verdict agree with the months
// stepped around their cycle on a record of any term; reports the case
// where they do not. Records whose months do not cycle within the steps
// allowed are left out, with `compared` false.
bool matches_stepping_around_the_cycle(const loan_record &r, bool &compared) {
  const ext::value rate = ext::monthly_rate(r.annual_rate);
  const auto months = static_cast<uint32_t>(loan::month_count(r.years));
  const std::optional<int32_t> expected =
      stepped_around_the_cycle(rate, r.principal, r.payment, months, uint64_t{1} << 25);
  compared = expected.has_value();
  if (!expected) {
    return true;
  }
  const int32_t actual = loan::balance_after_months(rate, r.principal, r.payment, months);
  const bool fails = loan::fails_first_month(rate, r.principal, r.payment);
  const verdict answer = fails || *expected > 0 ? verdict::no : verdict::yes;
  const verdict fast = loan::fast_verdict(r);
  if (actual != *expected || fast != answer) {
    ADD_FAILURE() << describe(r) << ": stepped around the cycle " << *expected << " ("
                  << text(answer) << "), engine " << actual << ", fast_verdict " << text(fast);
    return false;
  }
  return true;
}

// The longest terms at monthly rates of -2^-20 to -2^-18 with payments
// that lap the range: the balances the first-return maps land on fall into
// a cycle, which the jumps must reduce to the months left over. Records
// found so, then as many drawn, whose cycles come after up to some ten
// million months.
TEST(balance_after_months, balances_where_the_jumps_land_in_a_cycle_over_the_longest_terms) {
  const loan_record found[] = {
      {-52109, -2074845666, 178956759, -0x1.77f762p-9F},
      {649698848, 1394253973, 178956766, -0x1.84e482p-9F},
      {-656502359, -2093640036, 178956963, -0x1.53d0cp-9F},
      {-32908, 340405217, 178956954, -0x1.a0fe1cp-10F},
  };
  int failures = 0;
  for (const loan_record &r : found) {
    bool compared = false;
    failures += matches_stepping_around_the_cycle(r, compared) ? 0 : 1;
    EXPECT_TRUE(compared) << describe(r) << ": no cycle found";
  }
  gen::engine g(21);
  const int64_t count = scaled(20);
  int64_t cycled = 0;
  for (int64_t i = 0; i < count && failures < 10; ++i) {
    loan_record r = gen::small_rates(g);
    r.annual_rate = -gen::uniform_rate(g, 1200.0 * 0x1p-20, 1200.0 * 0x1p-18);
    bool compared = false;
    failures += matches_stepping_around_the_cycle(r, compared) ? 0 : 1;
    cycled += compared ? 1 : 0;
  }
  // Most of them cycle within the steps allowed.
  EXPECT_GE(cycled * 2, count);
  std::printf("around the cycle: %lld of %lld records compared\n", static_cast<long long>(cycled),
              static_cast<long long>(count));
}

} // namespace
