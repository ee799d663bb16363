// Blocks of months (month_blocks.h) against stepping: every balance a
// block proves against the integer month's, with blocks started so that a
// month near a whole number, a wrap or a grown value out of range falls at
// their first, a middle or their last month; the rates needing the most
// passes; the cycle finder's months seen in bulk against one at a time; and
// whole records whose payoff and cycles fall inside blocks against the
// plain loop.
#include "cycle_watch.h"
#include "explanation.h"
#include "extended.h"
#include "fast_explanation.h"
#include "fast_verdict.h"
#include "integer_month.h"
#include "month_blocks.h"
#include "record_generators.h"
#include "repayment_verdict.h"
#include "seeded_draws.h"
#include "test_scale.h"
#include "vector_level.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace {

using gen::engine;
namespace blocks = loan::month_blocks;

struct record_month {
  ext::value rate;
  double estimate;
  int32_t payment;
  loan::integer_month month;
};

record_month month_of(float annual, int32_t payment) {
  const ext::value rate = ext::monthly_rate(annual);
  return {rate, ext::to_double(rate), payment, loan::integer_month(rate, payment)};
}

// A balance whose month gives `after`, if there is one: the month is
// nearly x (1 + m) - p, and increasing.
std::optional<int32_t> before(const record_month &r, int32_t after) {
  const double cut = static_cast<double>(
      loan::wrap(static_cast<uint32_t>(after) + static_cast<uint32_t>(r.payment)));
  const double guess = std::nearbyint(cut / (1.0 + r.estimate));
  for (double x = guess - 3; x <= guess + 3; ++x) {
    if (x >= INT32_MIN && x <= INT32_MAX && r.month(static_cast<int32_t>(x)) == after) {
      return static_cast<int32_t>(x);
    }
  }
  return std::nullopt;
}

// A start `months` months before `target`, if every month has a balance
// before it.
std::optional<int32_t> start_before(const record_month &r, int32_t target, std::size_t months) {
  std::optional<int32_t> x = target;
  for (std::size_t k = 0; k < months && x; ++k) {
    x = before(r, *x);
  }
  return x;
}

// One block from `start` against the integer month: every proved balance
// is the stepped one, and a block stops short only where the month after
// its last proved one is one the blocks doubt (checked by the caller's
// counts). No proved month is one the double month's margin doubts: where
// doubles and the extended format agree anyway, a skipped doubt would
// show nowhere else.
std::size_t check_block(const record_month &r, int32_t start, std::size_t months) {
  std::array<int32_t, blocks::most_months> after{};
  const std::size_t proved =
      blocks::step(r.estimate, r.payment, start, std::span(after).first(months));
  EXPECT_LE(proved, months);
  int32_t x = start;
  for (std::size_t k = 0; k < proved; ++k) {
    const double grown = static_cast<double>(x) + r.estimate * static_cast<double>(x);
    if (std::abs(grown - std::nearbyint(grown)) <= loan::double_month::margin) {
      ADD_FAILURE() << "month " << k + 1 << " of " << months << " from " << start
                    << " proved inside the margin";
      return proved;
    }
    x = r.month(x);
    if (after[k] != x) {
      ADD_FAILURE() << "month " << k + 1 << " of " << months << " from " << start << ", rate "
                    << std::hexfloat << r.estimate << ", payment " << r.payment << ": " << after[k]
                    << " against " << x;
      return proved;
    }
  }
  return proved;
}

bool blocks_here() { return blocks::usable(0x1p-22); }

std::size_t block_length(engine &g) {
  return blocks::group * (1 + gen::below(g, blocks::most_months / blocks::group));
}

TEST(month_blocks, every_proved_month_is_the_stepped_one) {
  if (!blocks_here()) {
    GTEST_SKIP() << "no AVX2";
  }
  engine g(41);
  std::size_t asked = 0;
  std::size_t proved = 0;
  for (uint64_t i = 0; i < test_scale::count(1000000); ++i) {
    const double exponent =
        gen::uniform_real(g, std::log2(blocks::smallest_rate), std::log2(blocks::largest_rate));
    const record_month r =
        month_of(gen::rate_near(g, exponent, gen::coin(g)), static_cast<int32_t>(g()));
    if (!blocks::usable(r.estimate)) {
      continue;
    }
    const std::size_t months = block_length(g);
    asked += months;
    proved += check_block(r, static_cast<int32_t>(g()), months);
  }
  // Doubts are rare: nearly every month asked for is proved.
  EXPECT_GT(static_cast<double>(proved), 0.9 * static_cast<double>(asked));
}

// The rates with the largest |m| n, with blocks of the most months: the
// most passes, and blocks stopped at most_passes.
TEST(month_blocks, blocks_needing_the_most_passes) {
  if (!blocks_here()) {
    GTEST_SKIP() << "no AVX2";
  }
  engine g(42);
  for (uint64_t i = 0; i < test_scale::count(100000); ++i) {
    const float annual =
        static_cast<float>(blocks::largest_rate * 1200.0 * (1.0 - 0.01 * gen::unit(g)));
    const record_month r = month_of(gen::coin(g) ? annual : -annual, static_cast<int32_t>(g()));
    ASSERT_TRUE(blocks::usable(r.estimate));
    check_block(r, static_cast<int32_t>(g()), blocks::most_months);
  }
}

// Blocks whose first, a middle or last month starts from `target`.
template <class Target> void at_each_place(engine &g, uint64_t cases, Target target) {
  uint64_t placed = 0;
  for (uint64_t i = 0; i < cases; ++i) {
    const double exponent =
        gen::uniform_real(g, std::log2(blocks::smallest_rate), std::log2(blocks::largest_rate));
    const record_month r =
        month_of(gen::rate_near(g, exponent, gen::coin(g)), static_cast<int32_t>(g()));
    const std::optional<int32_t> x = target(g, r);
    if (!x || !blocks::usable(r.estimate)) {
      continue;
    }
    const std::size_t months = block_length(g);
    for (const std::size_t place : {std::size_t{0}, months / 2, months - 1}) {
      if (const std::optional<int32_t> start = start_before(r, *x, place)) {
        check_block(r, *start, months);
        ++placed;
      }
    }
  }
  EXPECT_GT(placed, cases);
}

// Balances whose value after interest is within about m / 2 of a whole
// number, inside the margin for every rate the blocks take: x = n / m.
TEST(month_blocks, months_near_a_whole_number_anywhere_in_a_block) {
  if (!blocks_here()) {
    GTEST_SKIP() << "no AVX2";
  }
  engine g(43);
  at_each_place(g, test_scale::count(100000), [](engine &e, const record_month &r) {
    const double size = std::abs(r.estimate);
    const auto reach = static_cast<int32_t>(size * 0x1p31 * 0.99);
    const int32_t whole = gen::uniform(e, -reach, reach);
    const double x = std::nearbyint(whole / r.estimate);
    return whole != 0 && x >= INT32_MIN && x <= INT32_MAX
               ? std::optional<int32_t>(static_cast<int32_t>(x))
               : std::nullopt;
  });
}

// Balances at the range's ends: a positive rate grows them out of it (the
// month gives INT32_MIN), and a payment laps them round it.
TEST(month_blocks, wraps_and_grown_values_out_of_range_anywhere_in_a_block) {
  if (!blocks_here()) {
    GTEST_SKIP() << "no AVX2";
  }
  engine g(44);
  at_each_place(g, test_scale::count(100000), [](engine &e, const record_month &r) {
    const int32_t reach = static_cast<int32_t>(std::abs(r.estimate) * 0x1p31) + 3;
    const int32_t from_end = gen::uniform(e, 0, 2 * reach);
    return std::optional<int32_t>(gen::coin(e) ? INT32_MAX - from_end : INT32_MIN + from_end);
  });
}

// see_each against see, one balance at a time, on sequences that come
// back to a balance after a while, with many balances the table keeps.
TEST(month_blocks, months_seen_in_bulk_as_one_at_a_time) {
  engine g(45);
  for (uint64_t i = 0; i < test_scale::count(2000); ++i) {
    const auto period = static_cast<std::size_t>(1 + gen::below(g, 3000));
    const auto lead = static_cast<std::size_t>(gen::below(g, 3000));
    std::vector<int32_t> cycle(period);
    for (int32_t &b : cycle) {
      b = static_cast<int32_t>(g()) & (gen::coin(g) ? ~0xFF : ~0);
    }
    std::vector<int32_t> seq(lead);
    for (int32_t &b : seq) {
      b = static_cast<int32_t>(g());
    }
    for (std::size_t k = 0; k < 4 * period + 600; ++k) {
      seq.push_back(cycle[k % period]);
    }
    loan::cycle_finder one;
    uint64_t expected_at = seq.size();
    uint64_t expected = 0;
    for (std::size_t k = 0; k < seq.size(); ++k) {
      if ((expected = one.see(seq[k], k)) != 0) {
        expected_at = k;
        break;
      }
    }
    loan::cycle_finder bulk;
    uint64_t at = 0;
    uint64_t found = 0;
    while (at < seq.size() && found == 0) {
      const auto n = std::min<std::size_t>(seq.size() - at, 1 + gen::below(g, 300));
      const loan::cycle_finder::repeat r = bulk.see_each(std::span(seq).subspan(at, n), at);
      found = r.period;
      at += r.at;
    }
    EXPECT_EQ(found, expected) << i;
    EXPECT_EQ(found == 0 ? seq.size() : at, expected_at) << i;
  }
}

// Whole records in the blocks' rates: payoff months, cycles and the months
// after them inside blocks, verdicts and explanations against the plain
// loop, at every vector level (below AVX2, no blocks).
TEST(month_blocks, records_match_the_plain_loop) {
  engine g(46);
  for (uint64_t i = 0; i < test_scale::count(400); ++i) {
    const double exponent =
        gen::uniform_real(g, std::log2(blocks::smallest_rate), std::log2(blocks::largest_rate));
    loan_record r;
    r.annual_rate = gen::rate_near(g, exponent, gen::coin(g));
    r.principal = gen::coin(g) ? gen::uniform(g, 1, 100000) : static_cast<int32_t>(g());
    r.payment = gen::coin(g) ? gen::uniform(g, -100000, 100000) : static_cast<int32_t>(g());
    r.years = gen::uniform(g, 342, 8000);
    const loan::explanation expected = loan::repayment_explanation(r);
    for (const vectors::level level : {vectors::level::portable, vectors::available()}) {
      const vectors::limited held(level);
      const loan::explanation fast = loan::fast_explanation(r);
      EXPECT_EQ(loan::fast_verdict(r), expected.answer) << r.principal << " " << r.payment;
      EXPECT_EQ(fast.balance, expected.balance) << r.principal << " " << r.payment << " " << r.years
                                                << " " << std::hexfloat << r.annual_rate;
      EXPECT_EQ(fast.payoff, expected.payoff) << r.principal << " " << r.payment << " " << r.years
                                              << " " << std::hexfloat << r.annual_rate;
    }
  }
}

} // namespace
