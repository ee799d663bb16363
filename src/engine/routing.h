// Which engine judges a record, and how the long-term engine goes over its
// months: every threshold of those choices, each beside its reason. Every
// engine is exact, so these choices decide only how long a record takes.
// Thresholds compare the estimate, the double nearest the extended monthly
// rate (ext::to_double), not the rate itself.
//
// A record's way through fast_verdicts (fast_verdict.cpp):
//   1. the first-month test (fails_first_month) and a term of no months
//      settle it by the rule itself;
//   2. the bounds (balance_bounds.h) settle what they can: estimates from
//      bounds_lowest_rate to bounds_highest_rate, the range their argument
//      covers, whose balances cannot leave the 32-bit range;
//   3. engine_for() sends the rest to the long-term engine or to the
//      side-by-side stepper.
// Inside the long-term engine (balance_after_months.cpp):
//   1. interest that never counts gives a closed form; its limits are part
//      of its argument, beside interest_never_counts;
//   2. first-return maps where returns_pay(); they may leave months over;
//   3. month_method_for() says how the months left are gone over: singly,
//      by runs or by two-month runs;
//   4. after a short run, single months: first_rest of them, doubling up
//      to most_rest while runs stay short.
// Each month stepped is an integer_month, whose own limits
// (largest_split_rate, resetting_rate) are part of its argument.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace loan {

// --- The fast engine: where the records the bounds leave go.

enum class engine { long_term, side_by_side };

// Up to this many months stepping one by one costs less than setting up
// the jumps.
constexpr int32_t short_term = 720;

// Below this many months, stepping is cheaper whatever the rate.
constexpr int32_t few_months = 32;

// Rates whose months the long-term engine settles in a few steps, where
// stepping side by side would take every month: none or tiny (below
// usual_smallest_rate: a closed form when positive, runs that last while
// the balance keeps its sign when negative), above usual_largest_rate in
// size (a cycle within a few months), or not a number.
constexpr double usual_smallest_rate = 0x1p-32;
constexpr double usual_largest_rate = 0.5;

inline bool unusual_rate(double estimate) {
  const double size = std::abs(estimate);
  return !(size >= usual_smallest_rate && size <= usual_largest_rate);
}

inline engine engine_for(int32_t months, double estimate) {
  if (months > short_term || (months > few_months && unusual_rate(estimate))) {
    return engine::long_term;
  }
  return engine::side_by_side;
}

// --- The long-term engine: first-return maps.

// Below this many months, setting up first-return maps costs more than the
// runs.
constexpr uint32_t returns_from = 4096;

// Small rates: the month map translates a few intervals of balances, and
// its first-return maps jump over laps around the 32-bit range, which the
// runs cannot do when the payment crosses an interval in a month or two.
// Where runs are long, they are cheaper. Positive rates send every balance
// whose grown value leaves the range to one balance, reached within some
// 1 / rate months, after which the months repeat: stepping finds that
// cycle sooner than the maps unless the rate is far smaller than for
// negative rates, whose cycles take some 25 / |rate|.
constexpr double returns_largest_positive_rate = 0x1p-21;
constexpr double returns_largest_negative_rate = 0x1p-18;
// advance_by_returns needs |rate| < 1/2.
static_assert(returns_largest_positive_rate < 0.5 && returns_largest_negative_rate < 0.5);

// Finding the pieces of the month map must cost less than stepping the
// months. The map has about |rate| * 2^32 + 3 pieces of interest, each
// split where balances wrap, and a piece takes some twenty probes of the
// extended-format month to find, each costing about probe_in_integer_months
// months stepped: about months_per_piece months in all. Where the months
// are fewer, stepping costs less than the maps.
constexpr double months_per_piece = 200.0;

inline bool returns_pay(double estimate, uint32_t months) {
  const double largest =
      estimate > 0.0 ? returns_largest_positive_rate : returns_largest_negative_rate;
  if (!(months >= returns_from && std::abs(estimate) <= largest)) {
    return false;
  }
  const double pieces = std::abs(estimate) * 0x1p32 + 3.0;
  return months_per_piece * pieces <= months;
}

// --- The long-term engine: the months the maps leave.

enum class month_method { singly, runs, two_month_runs };

// Beyond this size interest and grown values leave the range where the
// rounding grids are fine enough for the runs' argument; such rates reset
// the balance every month anyway.
constexpr double runs_largest_rate = 0x1p28;

// Below this, 1 + rate < 0 flips the balance's sign every month, and a run
// is a stretch of pairs of months with a constant step.
constexpr double two_month_below = -1.0;

inline month_method month_method_for(double estimate) {
  const double size = std::abs(estimate);
  if (!(size <= runs_largest_rate)) {
    return month_method::singly;
  }
  if (estimate < two_month_below) {
    return month_method::two_month_runs;
  }
  return month_method::runs;
}

// Runs are looked for over k months, k the closest return of the balance
// among its first this many months: 1 where the balance drifts, the k of a
// payment near j/k of 2^32 where it laps the 32-bit range. When no run
// lasts, the months stepped to find k are not lost: they are the months
// gone over.
constexpr std::size_t longest_run_period = 32;

// --- The long-term engine: single months between runs.
//
// A run costs some probes of the month, as much as a few dozen months
// stepped in integers (a few where the extended format steps them). After
// a shorter run single months follow: there, runs are likely short again.
// Each short run in a row doubles the months stepped before the next try,
// up to a bound, so a stretch without long runs costs little more than
// stepping it, and one where they come back loses little.
constexpr uint64_t short_run_in_integers = 32;
// A probe of a month in the extended format costs about as much as this
// many months in integers; a run shorter than its probes' cost counts as
// short too.
constexpr uint64_t probe_in_integer_months = 8;
constexpr uint64_t short_run_in_extended = 3;
constexpr uint64_t first_rest = 6;
constexpr uint64_t most_rest = 4096;

} // namespace loan
