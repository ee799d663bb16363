// Which engine judges a record, and how the long-term engine goes over its
// months: every threshold of those choices, each beside its reason.
// Thresholds compare the estimate, the double nearest the extended monthly
// rate (ext::to_double), not the rate itself.
//
// Two kinds of threshold. Most only affect time: every engine is exact
// wherever it is sent, so moving them changes how long a record takes and
// never its verdict; they are marked "Time only". A few are correctness
// limits, the edge of a shortcut's argument, past which it would give
// wrong balances; they are marked "Correctness limit" and checked where
// the shortcut runs.
//
// A record's way through the fast path (fast_path.h), for verdicts and
// explanations alike, is a `stage`:
//   1. route(): the first-month test (fails_first_month) and a term of no
//      months settle it by the rule itself;
//   2. for verdicts only, the bounds (balance_bounds.h) settle what they
//      can: estimates from bounds_lowest_rate to bounds_highest_rate, the
//      range their argument covers (a correctness limit, beside it), whose
//      balances cannot leave the 32-bit range; an explanation needs the
//      balance, which they do not give;
//   3. stage_for() sends the rest to the long-term engine or to the
//      side-by-side stepper, which takes fewest_in_doubles or more of them
//      through months in doubles where it can;
//   4. for verdicts only, of those sent to the long-term engine, the ones
//      it would step month by month (lanes_pay, at the end of this file)
//      go side by side in lanes (long_lanes.h) instead, fewest_in_lanes
//      or more at a time.
// Inside the long-term engine (balance_after_months.cpp):
//   1. interest that never counts gives a closed form; its limits are part
//      of its argument, beside interest_never_counts;
//   2. first-return maps where returns_pay(); they may leave months over,
//      where a budget below stops them;
//   3. month_method_for() says how the months left are gone over: singly,
//      by runs or by two-month runs;
//   4. after a short run, single months: first_rest of them, doubling up
//      to most_rest while runs stay short.
// Each month stepped is an integer_month, whose own limits
// (largest_split_rate, resetting_rate) are part of its argument.
#pragma once

#include "extended.h"
#include "loan_record.h"
#include "long_lanes.h"
#include "month_step.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace loan {

// --- The fast path: the stages a record goes through, in order.

enum class stage { settled, bounds, long_term, stepped, lanes };

// What the first stage finds of a record: its rate and month count, and
// whether the rule settles it (a failed first month is NO; a term of no
// months judges the principal).
struct routed {
  ext::value rate;
  int32_t months;
  bool fails_first_month;
  bool settled;
};

// Without branches: whether the first month fails is a coin toss for
// generated loans.
inline routed route(const loan_record &r) {
  const ext::value rate = ext::monthly_rate(r.annual_rate);
  const int32_t months = month_count(r.years);
  const bool fails = fails_first_month(rate, r.principal, r.payment);
  return {rate, months, fails, static_cast<bool>(static_cast<int>(fails) | (months <= 0 ? 1 : 0))};
}

// --- The fast engine: where the records the bounds leave go.

// Time only. Up to this many months stepping one by one costs less than
// setting up the jumps. (The side-by-side stepper marks an idle lane with a
// count no term it takes reaches: it checks that this stays below it.)
constexpr int32_t short_term = 720;

// Time only. Below this many months, stepping is cheaper whatever the
// rate.
constexpr int32_t few_months = 32;

// Time only. Rates whose months the long-term engine settles in a few
// steps, where stepping side by side would take every month: none or tiny
// (below usual_smallest_rate: a closed form when positive, runs that last
// while the balance keeps its sign when negative), above usual_largest_rate
// in size (a cycle within a few months), or not a number.
constexpr double usual_smallest_rate = 0x1p-32;
constexpr double usual_largest_rate = 0.5;

inline bool unusual_rate(double estimate) {
  const double size = std::abs(estimate);
  return !(size >= usual_smallest_rate && size <= usual_largest_rate);
}

// The stage of a record that runs months and that the bounds, if asked,
// leave: the long-term engine, or side-by-side stepping.
inline stage stage_for(int32_t months, double estimate) {
  if (months > short_term || (months > few_months && unusual_rate(estimate))) {
    return stage::long_term;
  }
  return stage::stepped;
}

// Time only. The side-by-side stepper takes its records in doubles only
// when there are at least this many, a register of integer lanes: fewer do
// not keep the wider lanes busy.
constexpr std::size_t fewest_in_doubles = 8;

// --- The long-term engine: first-return maps.

// Time only. Below this many months, setting up first-return maps costs
// more than the runs.
constexpr uint32_t returns_from = 4096;

// Time only, below a correctness limit. Small rates: the month map
// translates a few intervals of balances, and its first-return maps jump
// over laps around the 32-bit range, which the runs cannot do when the
// payment crosses an interval in a month or two. Where runs are long, they
// are cheaper. Positive rates send every balance whose grown value leaves
// the range to one balance, reached within some 1 / rate months, after
// which the months repeat: stepping finds that cycle sooner than the maps
// unless the rate is far smaller than for negative rates, whose cycles take
// some 25 / |rate|.
constexpr double returns_largest_positive_rate = 0x1p-21;
constexpr double returns_largest_negative_rate = 0x1p-18;
// Correctness limit: the maps' argument needs |rate| < 1/2
// (advance_by_returns checks it).
static_assert(returns_largest_positive_rate < 0.5 && returns_largest_negative_rate < 0.5);

// At most the pieces of the month map: about |rate| * 2^32 + 3 pieces of
// interest, each split where balances wrap (a piece or two in all, as the
// shift hardly changes), and for positive rates as many again: every
// balance within about |rate| * 2^31 of either end of the range has a grown
// value outside it, and each is a piece of its own.
inline double month_map_pieces(double estimate) {
  return std::abs(estimate) * (estimate > 0.0 ? 0x1p33 : 0x1p32) + 3.0;
}

// Time only. The maps pay where the months number about this many per
// piece of the month map: below it, finding the pieces (some twenty probes
// each), building the smaller windows and the jumps cost more than the
// runs and single months they save, and above it they save more, on every
// rate they are used for and payments that lap the range at random, near
// its ends or near j/k of it. Both the choice below and the maps' own
// budget count with it, so that maps set up are never given up for want of
// pieces.
constexpr double months_per_piece = 1000.0;

// Time only. The largest month map looked for, that of the largest rates
// above: more pieces and nothing is jumped.
constexpr double most_month_map_pieces = returns_largest_negative_rate * 0x1p32 + 3.0;
static_assert(returns_largest_positive_rate * 0x1p33 + 3.0 <= most_month_map_pieces);

// The pieces of the month map worth finding for months that cost as much
// as `months_worth` months stepped in integers.
inline double pieces_paid_for(double months_worth) {
  return std::min(most_month_map_pieces, months_worth / months_per_piece);
}

// `month_cost` is the cost of one of the months in months stepped in
// integers (probe_in_integer_months where they are stepped in the extended
// format).
inline bool returns_pay(double estimate, uint32_t months, double month_cost = 1.0) {
  const double largest =
      estimate > 0.0 ? returns_largest_positive_rate : returns_largest_negative_rate;
  if (!(months >= returns_from && std::abs(estimate) <= largest)) {
    return false;
  }
  return month_map_pieces(estimate) <= pieces_paid_for(months * month_cost);
}

// --- The long-term engine: the first-return maps' budgets.
//
// Time only. Each is a point where the maps (return_maps.cpp) stop and hand
// the balance back, with the months left, to the runs.

// The work of building windows is counted in pieces crossed by ways out
// (`follow`), each some 10 ns, and pieces built, each costing about as
// much as work_per_piece of them.
constexpr std::size_t work_per_piece = 3;

// A way out may cross short_way_pieces pieces; longer ways are stepped
// by the window below. Where the window so found keeps more than
// long_ways_above of the one above, ways of up to most_pieces_crossed are
// tried for a smaller one: windows that drop a piece or a few at a time
// rebuild all of a window's pieces for each, where ways across hundreds
// of pieces let a window drop hundreds at once. On the slowest lapping
// records found, long ways alone built in 5 to 20 ms what short ways
// built in 15 to 120 ms, but lost on others: one took 77 ms where short
// ways take 19.
constexpr int short_way_pieces = 8;
constexpr int most_pieces_crossed = 512;
constexpr double long_ways_above = 0.875;

// Building windows, failed tries included, may cost up to a tenth of
// stepping the months: a unit of work costs some 4 months stepped in
// integers. At most most_work_units in all, a bound whatever the rate; in
// the band of slow records (design.md) the share below binds first.
constexpr double months_per_work_unit = 40.0;
constexpr double most_work_units = 0x1p24;

// Stepping reaches a cycle within some 20 / |rate| months, and a unit of
// work costs some 4 of them: past this share of 1 / |rate| units, about a
// tenth of the cost of stepping to the cycle, stepping takes over. The
// slowest lapping records found need from a hundredth to tens of 1 /
// |rate| to jump all their months; on `make_loans lapping 1500 12`, 0.35
// took least time of 0.25 to 2.
constexpr double work_per_cycle = 0.35;

// Past this many windows, jumping by the last one is fast enough.
constexpr int most_windows = 2000;

// Pieces built without a window half the size of the last kept one: the
// windows hardly shrink, as balances drift through many pieces rather than
// lap the range.
constexpr std::size_t most_pieces_without_shrinking = std::size_t{1} << 20;

// Jumps in all: past them, the balance drifts through pieces rather than
// lapping the range, and runs do better.
constexpr int most_jumps = 1 << 20;

// A jump looks its piece up among thousands, which costs as much as some
// dozens of months stepped in integers: where jumps cover fewer than
// months_per_jump months each on average over jumps_per_check of them,
// stepping takes over.
constexpr int jumps_per_check = 4096;
constexpr uint64_t months_per_jump = 32;

// --- The long-term engine: the months the maps leave.

enum class month_method { singly, runs, two_month_runs };

// Correctness limit. Beyond this size interest and grown values leave the
// range where the rounding grids are fine enough for the runs' argument
// (balance_after_months.cpp), which checks it; such rates reset the
// balance every month anyway.
constexpr double runs_largest_rate = 0x1p28;

// Time only. Below this, 1 + rate < 0 flips the balance's sign every
// month, and a run is a stretch of pairs of months with a constant step;
// either kind of run is exact at any rate up to runs_largest_rate.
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

// Time only. Runs are looked for over k months, k the closest return of
// the balance among its first this many months: 1 where the balance
// drifts, the k of a payment near j/k of 2^32 where it laps the 32-bit
// range. When no run lasts, the months stepped to find k are not lost:
// they are the months gone over.
constexpr std::size_t longest_run_period = 32;

// --- The long-term engine: single months between runs.
//
// Time only. A run costs some probes of the month, as much as a few dozen
// months stepped in integers (a few where the extended format steps them).
// After a shorter run single months follow: there, runs are likely short
// again. Each short run in a row doubles the months stepped before the
// next try, up to a bound, so a stretch without long runs costs little
// more than stepping it, and one where they come back loses little.
constexpr uint64_t short_run_in_integers = 32;
// A probe of a month in the extended format costs about as much as this
// many months in integers; a run shorter than its probes' cost counts as
// short too.
constexpr uint64_t probe_in_integer_months = 8;
constexpr uint64_t short_run_in_extended = 3;
constexpr uint64_t first_rest = 6;
constexpr uint64_t most_rest = 4096;

// --- Long terms side by side (long_lanes.h), for verdicts: records the
// long-term engine would step month by month, one at a time.

// Time only. The rates taken: below lanes_smallest_rate the interest of
// small balances is within the margin of a whole number, and blocks are
// stepped again; up to long_lanes::largest_rate, the argument's limit.
constexpr double lanes_smallest_rate = 0x1p-30;

// Time only. A run over k months (balance_after_months.cpp) repeats the
// k months' translation, d, while each of the k balances stays within its
// piece of the month map, about 1 / |rate| units wide: the first of them
// leaves after some 1 / (k |rate| d) runs, some 1 / (|rate| d) months. A
// run costs its try and probes, some 64 months stepped in integers, where
// a month in lanes costs a tenth of one: runs shorter than this many
// months, for every k the engine tries, cost more than the lanes. d is
// the k payments' wrap-around distance from zero, less what the interest
// may add. Measured on lapping terms of 4,096 to 400,000 months: 32,
// 256, 2048 and every record took 0.48, 0.43, 0.43 and 0.46 s.
constexpr double lanes_run_months = 256.0;

// Time only. Records stepped in lanes only in batches of at least this
// many, half the lanes: fewer leave lanes idle.
constexpr std::size_t fewest_in_lanes = 16;

inline bool no_run_pays(double estimate, int32_t payment) {
  const double size = std::abs(estimate);
  const double interest = size * 0x1p31;
  for (uint32_t k = 1; k <= longest_run_period; ++k) {
    const double drift =
        std::abs(static_cast<double>(wrap(k * static_cast<uint32_t>(payment)))) - k * interest;
    if (!(size * drift * lanes_run_months > 1.0)) {
      return false;
    }
  }
  return true;
}

// Whether a record the long-term engine would take is stepped in lanes
// instead, after the first-return maps where they pay: a rate the lanes
// take, and a payment for which no run pays.
inline bool lanes_pay(double estimate, int32_t payment, int32_t months) {
  const double size = std::abs(estimate);
  return size >= lanes_smallest_rate && size <= long_lanes::largest_rate && months > short_term &&
         no_run_pays(estimate, payment);
}

} // namespace loan
