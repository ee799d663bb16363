// Long terms in lanes (long_lanes.h) against the extended-format month
// stepped one at a time: batches of every size and of mixed terms, so that
// lanes end and refill at every point of a block; months near a whole
// number and at the range's ends placed at the first, a middle and the
// last month of a block; and records through the fast path, which sends
// them to the lanes, against the plain loop.
#include "balance_after_months.h"
#include "fast_path.h"
#include "long_lanes.h"
#include "month_step.h"
#include "record_generators.h"
#include "repayment_verdict.h"
#include "routing.h"
#include "seeded_draws.h"
#include "side_by_side.h"
#include "test_scale.h"
#include "vector_level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace {

using gen::engine;
namespace lanes = loan::long_lanes;

struct lane_record {
  float annual;
  int32_t balance;
  int32_t payment;
  int32_t months;
};

int32_t stepped(const lane_record &r) {
  const ext::value rate = ext::monthly_rate(r.annual);
  int32_t balance = r.balance;
  for (int32_t month = 0; month < r.months; ++month) {
    balance = loan::next_balance(rate, balance, r.payment);
  }
  return balance;
}

// Every record's balance from the lanes against stepping.
void expect_stepped(const std::vector<lane_record> &records) {
  std::vector<loan::stepped_record> work;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const lane_record &r = records[i];
    work.push_back({ext::monthly_rate(r.annual), r.balance, r.payment, r.months, i});
  }
  std::vector<int32_t> out(records.size());
  lanes::step(work, out);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const lane_record &r = records[i];
    ASSERT_EQ(out[i], stepped(r)) << "record " << i << " of " << records.size() << ": " << r.balance
                                  << " " << r.payment << " over " << r.months << " months at "
                                  << r.annual;
  }
}

double lane_exponent(engine &g) {
  return gen::uniform_real(g, std::log2(loan::lanes_smallest_rate), std::log2(lanes::largest_rate));
}

// At the widest level and the portable one, where the long-term engine
// takes the lanes' records.
TEST(long_lanes, batches_of_every_size_and_mixed_terms) {
  engine g(51);
  for (uint64_t batch = 0; batch < test_scale::count(200); ++batch) {
    const vectors::limited held(batch % 4 == 3 ? vectors::level::portable : vectors::available());
    std::vector<lane_record> records;
    const std::size_t size = 1 + gen::below(g, 120);
    for (std::size_t i = 0; i < size; ++i) {
      const auto months = static_cast<int32_t>(std::exp2(gen::uniform_real(g, 0.0, 14.5)));
      records.push_back({gen::rate_near(g, lane_exponent(g), gen::coin(g)),
                         static_cast<int32_t>(g()), static_cast<int32_t>(g()), months});
    }
    expect_stepped(records);
  }
}

// A balance whose month gives `after`, if there is one: the month is
// nearly x (1 + m) - p, and increasing.
std::optional<int32_t> before(float annual, int32_t payment, int32_t after) {
  const ext::value rate = ext::monthly_rate(annual);
  const double cut = static_cast<double>(
      loan::wrap(static_cast<uint32_t>(after) + static_cast<uint32_t>(payment)));
  const double guess = std::nearbyint(cut / (1.0 + ext::to_double(rate)));
  for (double x = guess - 3; x <= guess + 3; ++x) {
    if (x >= INT32_MIN && x <= INT32_MAX &&
        loan::next_balance(rate, static_cast<int32_t>(x), payment) == after) {
      return static_cast<int32_t>(x);
    }
  }
  return std::nullopt;
}

// A start `months` months before `target`, if every month has a balance
// before it.
std::optional<int32_t> start_before(float annual, int32_t payment, int32_t target, int32_t months) {
  std::optional<int32_t> x = target;
  for (int32_t k = 0; k < months && x; ++k) {
    x = before(annual, payment, *x);
  }
  return x;
}

// Batches of one term whose records reach `target` at the first, a middle
// or the last month of a block: the term is one block, or two where it
// passes the most a block holds (4096).
template <class Target> void at_each_place(engine &g, uint64_t batches, Target target) {
  uint64_t placed = 0;
  for (uint64_t batch = 0; batch < batches; ++batch) {
    const int32_t months = gen::coin(g) ? gen::uniform(g, 721, 4096) : gen::uniform(g, 4097, 6000);
    std::vector<lane_record> records;
    for (int i = 0; i < 40; ++i) {
      const float annual = gen::rate_near(g, lane_exponent(g), gen::coin(g));
      const auto payment = static_cast<int32_t>(g());
      const std::optional<int32_t> x = target(g, annual);
      if (!x) {
        continue;
      }
      const int32_t last = std::min(months, 4096) - 1;
      for (const int32_t place : {0, last / 2, last, months - 1}) {
        if (const std::optional<int32_t> start = start_before(annual, payment, *x, place)) {
          records.push_back({annual, *start, payment, months});
          ++placed;
        }
      }
    }
    expect_stepped(records);
  }
  EXPECT_GT(placed, batches * 40);
}

// Balances whose value after interest is within about m / 2 of a whole
// number, x = n / m: inside the margin, where for the smaller rates the
// double and the extended value often cut to different whole numbers.
TEST(long_lanes, months_near_a_whole_number_anywhere_in_a_block) {
  engine g(52);
  at_each_place(g, test_scale::count(20), [](engine &e, float annual) {
    const double rate = ext::to_double(ext::monthly_rate(annual));
    const auto reach = static_cast<int32_t>(std::abs(rate) * 0x1p31 * 0.99);
    const int32_t whole = gen::uniform(e, -reach, reach);
    const double x = std::nearbyint(whole / rate);
    return whole != 0 && x >= INT32_MIN && x <= INT32_MAX
               ? std::optional<int32_t>(static_cast<int32_t>(x))
               : std::nullopt;
  });
}

// Balances at the range's ends: a positive rate grows them out of it (the
// month gives INT32_MIN), and a payment laps them round it.
TEST(long_lanes, grown_values_out_of_range_anywhere_in_a_block) {
  engine g(53);
  at_each_place(g, test_scale::count(20), [](engine &e, float annual) {
    const double rate = ext::to_double(ext::monthly_rate(annual));
    const auto reach = static_cast<int32_t>(std::abs(rate) * 0x1p31) + 3;
    const int32_t from_end = gen::uniform(e, 0, 2 * reach);
    return std::optional<int32_t>(gen::coin(e) ? INT32_MAX - from_end : INT32_MIN + from_end);
  });
}

// Records whose balances come round within their terms: a positive rate
// sends every balance whose grown value leaves the range to one, and a
// negative one shrinks them onto a cycle. The lanes cut the months to the
// cycle they find: against the long-term engine, whose cycle finder is
// another, and for the shorter terms against stepping.
TEST(long_lanes, cycles_found_in_lanes) {
  engine g(55);
  for (uint64_t batch = 0; batch < test_scale::count(40); ++batch) {
    std::vector<lane_record> records;
    std::vector<loan::stepped_record> work;
    const bool shorter = batch % 2 == 0;
    for (std::size_t i = 0; i < 40; ++i) {
      const lane_record r{gen::rate_near(g, gen::uniform_real(g, -17.0, -16.0), gen::coin(g)),
                          static_cast<int32_t>(g()), static_cast<int32_t>(g()),
                          shorter ? gen::uniform(g, 150000, 300000)
                                  : gen::uniform(g, 1 << 20, 1 << 23)};
      records.push_back(r);
      work.push_back({ext::monthly_rate(r.annual), r.balance, r.payment, r.months, i});
    }
    std::vector<int32_t> out(records.size());
    lanes::step(work, out);
    for (std::size_t i = 0; i < records.size(); ++i) {
      const lane_record &r = records[i];
      const int32_t expected =
          shorter ? stepped(r)
                  : loan::balance_after_months(ext::monthly_rate(r.annual), r.balance, r.payment,
                                               static_cast<uint32_t>(r.months));
      ASSERT_EQ(out[i], expected) << "record " << i << ": " << r.balance << " " << r.payment
                                  << " over " << r.months << " months at " << r.annual;
    }
  }
}

// Lapping records with long terms through the fast path: most go to the
// lanes, and every verdict is the plain loop's.
TEST(long_lanes, the_fast_path_sends_lapping_terms_to_the_lanes) {
  engine g(54);
  std::vector<loan_record> records;
  for (uint64_t i = 0; i < test_scale::count(2000); ++i) {
    const float annual = gen::rate_near(g, gen::uniform_real(g, -24.0, -17.0), gen::coin(g));
    records.push_back(
        {static_cast<int32_t>(g()), static_cast<int32_t>(g()), gen::uniform(g, 61, 700), annual});
  }
  std::vector<verdict> out(records.size());
  std::vector<loan::stage> taken(records.size());
  loan::fast_answers<verdict, true>(records, out, taken);
  std::size_t in_lanes = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    ASSERT_EQ(out[i], loan::repayment_verdict(records[i])) << "record " << i;
    in_lanes += taken[i] == loan::stage::lanes ? 1U : 0U;
  }
  if (lanes::usable() && records.size() >= 2 * loan::fewest_in_lanes) {
    EXPECT_GT(in_lanes, records.size() / 4);
  }
}

// Terms of up to 2^31 months, after the first-return maps where they pay:
// the verdicts the fast path gives through the lanes against those it
// gives with explanations, which take the long-term engine.
TEST(long_lanes, the_longest_terms_after_the_maps) {
  engine g(56);
  std::vector<loan_record> records;
  for (uint64_t i = 0; i < test_scale::count(400); ++i) {
    const float annual = gen::rate_near(g, gen::uniform_real(g, -22.0, -16.0), gen::coin(g));
    records.push_back({static_cast<int32_t>(g()), static_cast<int32_t>(g()),
                       gen::uniform(g, 10000000, 178956970), annual});
  }
  std::vector<verdict> verdicts(records.size());
  std::vector<loan::stage> taken(records.size());
  loan::fast_answers<verdict, true>(records, verdicts, taken);
  std::vector<loan::explanation> explained(records.size());
  loan::fast_answers<loan::explanation>(records, explained);
  std::size_t in_lanes = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    ASSERT_EQ(verdicts[i], explained[i].answer) << "record " << i;
    in_lanes += taken[i] == loan::stage::lanes ? 1U : 0U;
  }
  if (lanes::usable() && records.size() >= 2 * loan::fewest_in_lanes) {
    EXPECT_GT(in_lanes, records.size() / 4);
  }
}

} // namespace
