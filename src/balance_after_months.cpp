// Why the jumps are exact.
//
// Write whole(b) for the balance after a month's interest, cut to whole
// units. By the lemma beside whole_after_interest in month_step.h, if two
// balances share the sign and binade of the interest and of the grown
// value, and the value of whole(b) - c*b for an integer c, every balance
// between them does too. The lemma's grids are fine enough here: runs are
// looked for only up to runs_largest_rate (routing.h), 2^28 in size, where
// the interest and the grown value stay below 2^60 in size, under the
// lemma's 2^63.
//
// With c = 1 that value is the month's change before the payment: while it
// stays D, the balance moves by the constant step D - payment, so a run of
// months between two checked ends is one addition. Rates near -2 flip the
// sign of the balance every month; there c = -1 and the same argument on
// two consecutive months gives a constant two-month step.
//
// The month map depends on the balance alone, so a balance seen twice means
// the months in between repeat for ever; the remaining months are then
// reduced modulo that period.
#include "balance_after_months.h"

#include "cycle_watch.h"
#include "integer_month.h"
#include "month_step.h"
#include "return_maps.h"
#include "routing.h"

#include <cassert>
#include <cmath>

namespace loan {
namespace {

[[maybe_unused]] bool fits(int64_t value) {
  return value >= lowest_balance && value <= highest_balance;
}

bool same_arithmetic(const month_probe &a, const month_probe &b) {
  return a.interest_class == b.interest_class && a.grown_class == b.grown_class;
}

// Steps, counting the first, for which interest + offset stays in the cell
// that cutting toward zero maps to `cell`, when each step adds `slope`.
// An estimate only: the caller checks the far end exactly.
int64_t steps_in_cell(double interest, double offset, int64_t cell, bool negative, double slope,
                      int64_t limit) {
  const double value = interest + offset;
  const double low = negative ? static_cast<double>(cell) - 1.0 : static_cast<double>(cell);
  const double high = low + 1.0;
  double room = 0.0;
  if (slope > 0.0) {
    room = (high - value) / slope;
  } else if (slope < 0.0) {
    room = (value - low) / -slope;
  } else {
    return limit;
  }
  if (!(room >= 0.0)) {
    return 1;
  }
  if (room >= static_cast<double>(limit)) {
    return limit;
  }
  return std::max<int64_t>(1, static_cast<int64_t>(room) + 1);
}

// Largest count of steps of size `step` from `start` whose last point still
// fits the 32-bit range.
int64_t steps_in_range(int64_t start, int64_t step, int64_t limit) {
  if (step > 0) {
    return std::min(limit, (highest_balance - start) / step + 1);
  }
  if (step < 0) {
    return std::min(limit, (start - lowest_balance) / -step + 1);
  }
  return limit;
}

struct run_state {
  ext::value rate;
  double rate_estimate;
  int32_t payment;
  int32_t balance;
  uint64_t left;
  uint64_t done;
};

void advance(run_state &s, int32_t balance, uint64_t months) {
  s.balance = balance;
  s.left -= months;
  s.done += months;
}

// One-month steps while whole(b) - b stays constant.
void one_month_stretch(run_state &s) {
  const month_probe first = probe(s.rate, s.balance);
  const int64_t change = static_cast<int64_t>(first.whole) - s.balance;
  const int64_t step = change - s.payment;
  if (step == 0) {
    advance(s, s.balance, s.left);
    return;
  }
  int64_t count = steps_in_cell(first.interest, 0.0, change, first.grown_negative(),
                                s.rate_estimate * static_cast<double>(step),
                                static_cast<int64_t>(std::min<uint64_t>(s.left, highest_balance)));
  if (count == 1) {
    // The month just probed is the whole run: common where the balance
    // wraps around the 32-bit range month after month.
    advance(s, wrapping_sub(first.whole, s.payment), 1);
    return;
  }
  count = steps_in_range(s.balance, step, count);
  const auto holds = [&](int64_t n) {
    const auto far = static_cast<int32_t>(s.balance + (n - 1) * step);
    const month_probe last = probe(s.rate, far);
    return same_arithmetic(first, last) && static_cast<int64_t>(last.whole) - far == change;
  };
  if (count > 1 && !holds(count)) {
    int64_t good = 1;
    int64_t bad = count;
    if (holds(count - 1)) {
      good = count - 1;
    } else {
      while (bad - good > 1) {
        const int64_t mid = good + (bad - good) / 2;
        (holds(mid) ? good : bad) = mid;
      }
    }
    count = good;
  }
  assert(count >= 1 && fits(s.balance + (count - 1) * step));
  const auto last = static_cast<int32_t>(s.balance + (count - 1) * step);
  assert(probe(s.rate, last).whole - static_cast<int64_t>(last) == change);
  advance(s, next_balance(s.rate, last, s.payment), static_cast<uint64_t>(count));
}

// Two-month steps while whole(b) + b stays constant in both months.
void two_month_stretch(run_state &s) {
  const month_probe first = probe(s.rate, s.balance);
  const int64_t flip1 = static_cast<int64_t>(first.whole) + s.balance;
  // The balance between the two months wraps around the 32-bit range by
  // the same multiple of 2^32 all along a run (its ends are checked to fit),
  // which shifts the two-month step by that multiple.
  const int64_t middle = next_balance(s.rate, s.balance, s.payment);
  const int64_t wrapped_by = middle - (static_cast<int64_t>(first.whole) - s.payment);
  const month_probe second = probe(s.rate, static_cast<int32_t>(middle));
  const int64_t flip2 = static_cast<int64_t>(second.whole) + middle;
  const int64_t step = flip2 - flip1 - wrapped_by;
  if (step == 0) {
    advance(s, s.balance, s.left & ~uint64_t{1});
    return;
  }
  const double slope = (s.rate_estimate + 2.0) * static_cast<double>(step);
  const auto limit = static_cast<int64_t>(std::min<uint64_t>(s.left / 2, highest_balance));
  int64_t count = std::min(
      steps_in_cell(first.interest, 2.0 * s.balance, flip1, first.grown_negative(), slope, limit),
      steps_in_cell(second.interest, 2.0 * static_cast<double>(middle), flip2,
                    second.grown_negative(), -slope, limit));
  if (count == 1) {
    advance(s, wrapping_sub(second.whole, s.payment), 2);
    return;
  }
  count = steps_in_range(s.balance, step, count);
  count = steps_in_range(middle, -step, count);
  const auto holds = [&](int64_t n) {
    const auto far = static_cast<int32_t>(s.balance + (n - 1) * step);
    const auto far_middle = static_cast<int32_t>(middle - (n - 1) * step);
    const month_probe a = probe(s.rate, far);
    const month_probe b = probe(s.rate, far_middle);
    return same_arithmetic(first, a) && same_arithmetic(second, b) &&
           static_cast<int64_t>(a.whole) + far == flip1 &&
           static_cast<int64_t>(b.whole) + far_middle == flip2;
  };
  if (count > 1 && !holds(count)) {
    int64_t good = 1;
    int64_t bad = count;
    while (bad - good > 1) {
      const int64_t mid = good + (bad - good) / 2;
      (holds(mid) ? good : bad) = mid;
    }
    count = good;
  }
  assert(count >= 1 && fits(s.balance + (count - 1) * step) && fits(middle - (count - 1) * step));
  const auto last = static_cast<int32_t>(s.balance + (count - 1) * step);
  assert(probe(s.rate, last).whole + static_cast<int64_t>(last) == flip1);
  const int32_t after = next_balance(s.rate, next_balance(s.rate, last, s.payment), s.payment);
  advance(s, after, 2 * static_cast<uint64_t>(count));
}

// Interest that never counts: for 0 < rate <= 2^-32 it is at most half a
// unit and has the balance's sign, so cutting toward zero removes it; for
// |rate| <= 2^-65 it is at most half a unit in the last place of the
// balance (a tie goes to the balance, which is even on that grid), so
// rounding removes it. Every month then only takes off the payment. The
// limits below leave room for the estimate's own rounding.
bool interest_never_counts(ext::value rate, double estimate) {
  if (ext::is_zero(rate)) {
    return true;
  }
  constexpr double positive_limit = 0x1.ffffffffffp-33;
  constexpr double negative_limit = 0x1.ffffffffffp-66;
  return (estimate > 0.0 && estimate <= positive_limit) ||
         (estimate < 0.0 && estimate >= -negative_limit);
}

// Month by month to the end, or until the balance comes back, after which
// only the months left modulo the period are stepped.
int32_t step_singly(const integer_month &month, int32_t balance, uint64_t months) {
  cycle_finder finder;
  for (uint64_t done = 0; months > 0; ++done) {
    const uint64_t period = finder.see(balance, done);
    if (period != 0) {
      months %= period;
      break;
    }
    balance = month(balance);
    --months;
  }
  for (; months > 0; --months) {
    balance = month(balance);
  }
  return balance;
}

} // namespace

int32_t balance_after_months(ext::value rate, int32_t balance, int32_t payment, uint32_t months) {
  const double estimate = ext::to_double(rate);
  if (interest_never_counts(rate, estimate)) {
    return wrap(static_cast<uint32_t>(balance) - months * static_cast<uint32_t>(payment));
  }
  // Which way the months go, and why, is in routing.h.
  if (returns_pay(estimate, payment, months)) {
    const months_ahead ahead = advance_by_returns(rate, balance, payment, months);
    balance = ahead.balance;
    months = ahead.months_left;
  }
  const month_method method = month_method_for(estimate, payment);
  const integer_month month(rate, payment);
  if (method == month_method::singly) {
    return step_singly(month, balance, months);
  }
  const bool two_month = method == month_method::two_month_runs;
  run_state s{rate, estimate, payment, balance, months, 0};
  cycle_watch watch;
  // The balance checked for cycles is taken at the same points of each
  // period whatever the mix of single months and runs, once the state
  // below (a function of the balances seen) repeats too.
  const uint64_t short_run =
      month.mostly_in_integers() ? short_run_in_integers : short_run_in_extended;
  uint64_t rest = 0;
  uint64_t next_rest = first_rest;
  while (s.left > 0) {
    const uint64_t period = watch.see(s.balance, s.done);
    if (period != 0) {
      s.left %= period;
      if (s.left == 0) {
        break;
      }
    }
    // Two-month runs need an even count of months left.
    const uint64_t before = s.left;
    if (rest > 0 || (two_month && s.left % 2 != 0)) {
      advance(s, month(s.balance), 1);
      rest -= rest > 0 ? 1 : 0;
    } else {
      if (two_month) {
        two_month_stretch(s);
      } else {
        one_month_stretch(s);
      }
      if (before - s.left < short_run) {
        rest = next_rest;
        next_rest = std::min(2 * next_rest, most_rest);
      } else {
        next_rest = first_rest;
      }
    }
  }
  return s.balance;
}

} // namespace loan
