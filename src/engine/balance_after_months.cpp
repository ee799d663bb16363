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
// months between two checked ends is one addition. Over k months the same
// holds month by month: if b_0 .. b_k are the balances of k months and
// step = b_k - b_0, and for each i < k the balances b_i + m * step (m < n)
// share b_i's change (both ends of that stretch checked, all of it in the
// 32-bit range, and b_k + (n - 1) * step too, so no wrap differs), then
// month i takes b_i + m * step to b_(i+1) + m * step, and n times k months
// add n * step. Rates near -2 flip the
// sign of the balance every month; there c = -1 and the same argument on
// two consecutive months gives a constant two-month step.
//
// The month map depends on the balance alone, so a balance seen twice means
// the months in between repeat for ever; the remaining months are then
// reduced modulo that period.
#include "balance_after_months.h"

#include "cycle_watch.h"
#include "integer_month.h"
#include "month_blocks.h"
#include "month_step.h"
#include "return_maps.h"
#include "routing.h"

#include <array>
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
  // Extended-format months probed by the runs so far.
  uint64_t probes;
  // Whether the months left have been reduced modulo a period.
  bool cycled;
  // While looking for the payoff month: every balance so far is > 0, and
  // the stepping stops after the first month whose balance is <= 0, with
  // that month (counted in `done`) in `payoff`.
  bool searching = false;
  uint64_t payoff = 0;
};

// The runs' premise (the top of this file): interest and grown values
// below 2^60, under the lemma's 2^63, for estimates up to
// runs_largest_rate (the rate itself is within a rounding of it).
static_assert((runs_largest_rate + 1.0) * 0x1p31 <= 0x1p60);
[[maybe_unused]] bool runs_hold(const run_state &s) {
  return std::abs(s.rate_estimate) <= runs_largest_rate;
}

month_probe counted_probe(run_state &s, int32_t balance) {
  ++s.probes;
  return probe(s.rate, balance);
}

void advance(run_state &s, int32_t balance, uint64_t months) {
  s.balance = balance;
  s.left -= months;
  s.done += months;
}

// A month found to pay the loan off, `months` into the stretch being
// taken, with its balance: the search ends there.
void stop_at_payoff(run_state &s, int32_t balance, uint64_t months) {
  assert(paid_off(balance) && s.searching);
  advance(s, balance, months);
  s.payoff = s.done;
  s.searching = false;
}

// While searching, the first of the single months `at[1..months]` whose
// balance is paid ends the search there; true if one did.
//
// In a run, no later month needs checking. Every stretch of a run keeps
// the sign and binade of its interest (both ends checked), and the
// interest, rate * b with rate not 0 (a rate of 0 takes the closed form),
// has the sign of the balance times the rate's, or is 0 at b = 0 alone,
// whose class differs from every other balance's. So each stretch keeps
// the sign of its first balance, or is that balance alone: the first
// month <= 0 is among a run's first months, the ones stepped here.
bool paid_within(run_state &s, const int32_t *at, std::size_t months) {
  // The rate is not 0, as the argument above needs: interest that never
  // counts, 0 included, takes the closed form (interest_never_counts).
  assert(!ext::is_zero(s.rate));
  for (std::size_t t = 1; t <= months; ++t) {
    if (paid_off(at[t])) {
      stop_at_payoff(s, at[t], t);
      return true;
    }
  }
  return false;
}

// What paid_within argues: with at[0..k-1] > 0, each stretch at[t] + m *
// step, m < count, stays > 0.
[[maybe_unused]] bool keeps_sign_beyond(const int32_t *at, std::size_t k, int64_t step,
                                        int64_t count) {
  for (std::size_t t = 0; t < k; ++t) {
    const int64_t last = at[t] + (count - 1) * step;
    if (paid_off(at[t]) || !fits(last) || paid_off(static_cast<int32_t>(last))) {
      return false;
    }
  }
  return true;
}

// Runs of k months: the balances b_0 .. b_k of k months, then b_i + step,
// b_i + 2 step, ... for each i, where step = b_k - b_0. While every month
// keeps the change whole(b) - b it had at b_i, each stretch moves by the
// same step, so n times k months are one addition (see the top of this
// file; the stretch of each of the k months has its two ends checked). The
// k taken is the closest return of the first months, up to
// longest_run_period: k = 1 where the balance drifts slowly, the k of j/k
// where the payment is near j/k of 2^32 and the balance laps the 32-bit
// range in near-rational steps.
uint64_t k_month_stretch(run_state &s, const integer_month &month) {
  assert(runs_hold(s));
  std::array<int32_t, longest_run_period + 1> at{};
  at[0] = s.balance;
  const auto reach = static_cast<std::size_t>(std::min<uint64_t>(s.left, longest_run_period));
  std::size_t k = 1;
  int64_t closest = INT64_MAX;
  for (std::size_t i = 1; i <= reach; ++i) {
    at[i] = month(at[i - 1]);
    const int64_t distance = std::abs(int64_t{at[i]} - s.balance);
    if (distance < closest) {
      closest = distance;
      k = i;
    }
  }
  const int64_t step = int64_t{at[k]} - s.balance;
  const uint64_t periods = s.left / k;
  // With no change over k months, the first k balances repeat.
  if (s.searching && paid_within(s, at.data(), step == 0 ? k : reach)) {
    return 0;
  }
  if (step == 0) {
    advance(s, s.balance, periods * k);
    return periods * k;
  }
  // Filled up to k, or to where the run is known to be a single one.
  std::array<month_probe, longest_run_period> first;
  std::array<int64_t, longest_run_period> change;
  int64_t count = static_cast<int64_t>(std::min<uint64_t>(periods, highest_balance));
  for (std::size_t i = 0; i < k && count > 1; ++i) {
    first[i] = counted_probe(s, at[i]);
    change[i] = static_cast<int64_t>(first[i].whole) - at[i];
    count = steps_in_cell(first[i].interest, 0.0, change[i], first[i].grown_negative(),
                          s.rate_estimate * static_cast<double>(step), count);
    count = steps_in_range(at[i], step, count);
  }
  count = steps_in_range(at[k], step, count);
  if (count <= 1) {
    // The months just stepped are the whole run (checked above).
    advance(s, at[reach], reach);
    return 0;
  }
  const auto holds = [&](int64_t n) {
    for (std::size_t i = 0; i < k; ++i) {
      // In range: count is within steps_in_range of every at[i].
      assert(fits(at[i] + (n - 1) * step));
      const auto far = static_cast<int32_t>(at[i] + (n - 1) * step);
      const month_probe last = counted_probe(s, far);
      if (!same_arithmetic(first[i], last) || static_cast<int64_t>(last.whole) - far != change[i]) {
        return false;
      }
    }
    return true;
  };
  if (!holds(count)) {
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
  assert(count >= 1 && fits(s.balance + count * step));
  // The stretches keep their signs (paid_within). The balance after the
  // run's last month, b_0 + count * step, which none holds, is > 0 too:
  // with count = 1 it is b_k, checked above; with count >= 2, take the
  // stretch of b_0, whose last balance l = b_0 + (count - 1) * step > 0
  // shares the binade of b_0's interest. Interest is rate * b rounded, so
  // two balances of one binade differ by less than a factor of 2 (exactly
  // 2 would shift the binade), and for step < 0, b_0 < 2l gives
  // (count - 1) * -step < l, so l + step > 0; for step > 0 it is > l.
  const auto end = static_cast<int32_t>(s.balance + count * step);
  assert(!s.searching || (keeps_sign_beyond(at.data(), k, step, count) && !paid_off(end)));
  const uint64_t months = static_cast<uint64_t>(count) * k;
  advance(s, end, months);
  return months;
}

// Two-month steps while whole(b) + b stays constant in both months. The
// months left must be even: every step takes two of them.
void two_month_stretch(run_state &s) {
  assert(runs_hold(s) && s.left % 2 == 0);
  const month_probe first = counted_probe(s, s.balance);
  const int64_t flip1 = static_cast<int64_t>(first.whole) + s.balance;
  // The balance between the two months wraps around the 32-bit range by
  // the same multiple of 2^32 all along a run (its ends are checked to fit),
  // which shifts the two-month step by that multiple.
  const int64_t middle = next_balance(s.rate, s.balance, s.payment);
  const int64_t wrapped_by = middle - (static_cast<int64_t>(first.whole) - s.payment);
  const month_probe second = counted_probe(s, static_cast<int32_t>(middle));
  const int64_t flip2 = static_cast<int64_t>(second.whole) + middle;
  const int64_t step = flip2 - flip1 - wrapped_by;
  // Two balances, the middle one and this one (> 0), repeat when the step
  // is 0; otherwise the middle one starts a stretch of one sign.
  if (s.searching && paid_off(static_cast<int32_t>(middle))) {
    stop_at_payoff(s, static_cast<int32_t>(middle), 1);
    return;
  }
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
    const int32_t after = wrapping_sub(second.whole, s.payment);
    if (s.searching && paid_off(after)) {
      stop_at_payoff(s, after, 2);
      return;
    }
    advance(s, after, 2);
    return;
  }
  count = steps_in_range(s.balance, step, count);
  count = steps_in_range(middle, -step, count);
  const auto holds = [&](int64_t n) {
    // In range: count is within steps_in_range of both starts.
    assert(fits(s.balance + (n - 1) * step) && fits(middle - (n - 1) * step));
    const auto far = static_cast<int32_t>(s.balance + (n - 1) * step);
    const auto far_middle = static_cast<int32_t>(middle - (n - 1) * step);
    const month_probe a = counted_probe(s, far);
    const month_probe b = counted_probe(s, far_middle);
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
  if (s.searching) {
    // Both months' stretches keep the signs of their first balances, > 0
    // (see paid_within): only the balance after the last month, which no
    // stretch holds, may be the first <= 0: for one, where the estimate
    // spans two steps and the second lands on 0, whose class differs, so
    // the run is cut to one.
    assert(!ext::is_zero(s.rate) && !paid_off(static_cast<int32_t>(middle)) && !paid_off(last) &&
           !paid_off(static_cast<int32_t>(middle - (count - 1) * step)));
    if (paid_off(after)) {
      stop_at_payoff(s, after, 2 * static_cast<uint64_t>(count));
      return;
    }
  }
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

// What step_watched does, block by block (month_blocks.h) while whole
// blocks are left: the same months, the same balances seen and the same
// payoff; gives the months gone over, and leaves the rest to single
// months. Each block stops at its first doubtful month, which the integer
// month takes before the next.
uint64_t step_in_blocks(const integer_month &month, cycle_finder &finder, run_state &s,
                        uint64_t months) {
  constexpr std::size_t group = month_blocks::group;
  std::array<int32_t, month_blocks::most_months + 1> at{};
  uint64_t gone = 0;
  for (;;) {
    const uint64_t open = std::min(months - gone, s.left) / group * group;
    const auto asked =
        static_cast<std::size_t>(std::min<uint64_t>(month_blocks::most_months, open));
    if (asked == 0) {
      return gone;
    }
    at[0] = s.balance;
    std::size_t proved =
        month_blocks::step(s.rate_estimate, s.payment, s.balance, std::span(at).subspan(1, asked));
    if (proved < asked) {
      // The doubtful month, in integers.
      at[proved + 1] = month(at[proved]);
      ++proved;
    }
    // Month i goes from at[i] to at[i + 1]; while searching, the first
    // paid balance ends them.
    std::size_t stepped = proved;
    bool paid = false;
    for (std::size_t i = 1; s.searching && i <= proved; ++i) {
      if (paid_off(at[i])) {
        stepped = i;
        paid = true;
        break;
      }
    }
    cycle_finder::repeat seen{stepped, 0};
    if (!s.cycled) {
      seen = finder.see_each(std::span(at).first(stepped), s.done);
    }
    advance(s, at[seen.at], seen.at);
    gone += seen.at;
    if (seen.period != 0) {
      // As in step_watched: every balance from here on repeats one seen.
      assert(!s.searching || !paid_off(s.balance));
      s.left %= seen.period;
      s.cycled = true;
      s.searching = false;
      return months;
    }
    if (paid) {
      s.payoff = s.done;
      s.searching = false;
      return months;
    }
  }
}

// Up to `months` single months, watching for a balance seen before: then
// the months left are reduced modulo the period found, after which they
// are fewer than a period and there is nothing more to watch for.
void step_watched(const integer_month &month, cycle_finder &finder, run_state &s, uint64_t months) {
  if (month_blocks::usable(s.rate_estimate)) {
    months -= step_in_blocks(month, finder, s, months);
  }
  int32_t balance = s.balance;
  uint64_t done = s.done;
  uint64_t left = s.left;
  const uint64_t end = left - std::min(left, months);
  if (s.cycled) {
    for (; left > end; --left) {
      balance = month(balance);
    }
    s.balance = balance;
    s.left = left;
    return;
  }
  for (; left > end; --left) {
    const uint64_t period = finder.see(balance, done);
    if (period != 0) {
      // Every balance from here on repeats one seen, all unpaid while
      // searching: the loan is never paid off.
      assert(!s.searching || !paid_off(balance));
      left %= period;
      s.cycled = true;
      s.searching = false;
      break;
    }
    balance = month(balance);
    ++done;
    if (s.searching && paid_off(balance)) {
      --left;
      s.payoff = done;
      s.searching = false;
      break;
    }
  }
  s.balance = balance;
  s.done = done;
  s.left = left;
}

// The months of `s` by runs, cycles and single months, to the end or,
// while searching, to the payoff month.
void step_by_runs(const integer_month &month, run_state &s) {
  const bool in_integers = month.mostly_in_integers();
  const uint64_t probe_months = in_integers ? probe_in_integer_months : 1;
  const month_method method = month_method_for(s.rate_estimate);
  cycle_finder finder;
  const bool searching = s.searching;
  const auto running = [&] { return s.left > 0 && s.searching == searching; };
  if (method == month_method::singly) {
    // Month by month to the end, or until the balance comes back, after
    // which only the months left modulo the period are stepped.
    while (running()) {
      step_watched(month, finder, s, s.left);
    }
    return;
  }
  const bool two_month = method == month_method::two_month_runs;
  const uint64_t short_run = in_integers ? short_run_in_integers : short_run_in_extended;
  uint64_t next_rest = first_rest;
  while (running()) {
    // The balances after runs are watched too: in a cycle covered mostly by
    // runs, the loop comes back to the same balances at the same points.
    if (const uint64_t period = s.cycled ? 0 : finder.see(s.balance, s.done); period != 0) {
      // As in step_watched: a cycle while searching is never paid.
      assert(!s.searching || !paid_off(s.balance));
      s.left %= period;
      s.cycled = true;
      s.searching = false;
      continue;
    }
    // Two-month runs need an even count of months left.
    if (two_month && s.left % 2 != 0) {
      step_watched(month, finder, s, 1);
      continue;
    }
    const uint64_t before = s.left;
    const uint64_t probes_before = s.probes;
    uint64_t jumped = 0;
    if (two_month) {
      two_month_stretch(s);
      jumped = before - s.left;
    } else {
      jumped = k_month_stretch(s, month);
    }
    if (!running()) {
      break;
    }
    // After a short run, single months: there, runs are likely short again.
    if (jumped < short_run + (s.probes - probes_before) * probe_months) {
      step_watched(month, finder, s, next_rest);
      next_rest = std::min(2 * next_rest, most_rest);
    } else {
      next_rest = first_rest;
    }
  }
}

// Interest that never counts (interest_never_counts): the balance after m
// months is balance - m * payment, wrapped. From a balance > 0 a positive
// payment reaches 0 or below without wrapping, first after
// ceil(balance / payment) months; a negative one climbs until it passes
// INT32_MAX, which wraps to a negative balance (each month adds at most
// 2^31), first after ceil((2^31 - balance) / -payment) months.
int32_t closed_form_payoff(int32_t balance, int32_t payment, uint32_t months) {
  assert(!paid_off(balance));
  if (payment == 0) {
    return never_paid;
  }
  const int64_t distance = payment > 0 ? int64_t{balance} : highest_balance + 1 - balance;
  const int64_t size = payment > 0 ? int64_t{payment} : -int64_t{payment};
  const int64_t month = (distance + size - 1) / size;
  return month <= months ? static_cast<int32_t>(month) : never_paid;
}

} // namespace

months_ahead before_stepping(ext::value rate, int32_t balance, int32_t payment, uint32_t months) {
  const double estimate = ext::to_double(rate);
  if (interest_never_counts(rate, estimate)) {
    return {wrap(static_cast<uint32_t>(balance) - months * static_cast<uint32_t>(payment)), 0};
  }
  // Which way the months go, and why, is in routing.h. Where months are
  // stepped in the extended format, each costs about a probe, and the maps
  // may spend as much more.
  const double month_cost = integer_month(rate, payment).mostly_in_integers()
                                ? 1.0
                                : static_cast<double>(probe_in_integer_months);
  if (returns_pay(estimate, months, month_cost)) {
    return advance_by_returns(rate, balance, payment, months, month_cost);
  }
  return {balance, months};
}

int32_t balance_after_stepping(ext::value rate, int32_t balance, int32_t payment, uint32_t months) {
  run_state s{rate, ext::to_double(rate), payment, balance, months, 0, 0, false};
  step_by_runs(integer_month(rate, payment), s);
  return s.balance;
}

int32_t balance_after_months(ext::value rate, int32_t balance, int32_t payment, uint32_t months) {
  const months_ahead ahead = before_stepping(rate, balance, payment, months);
  return balance_after_stepping(rate, ahead.balance, payment, ahead.months_left);
}

// The payoff month is looked for first, with the runs, single months and
// cycle watch but no first-return maps: a balance that laps the range,
// which is what the maps jump over, passes through 0 or below within its
// first lap. The search ends at the payoff month, at a cycle (every later
// balance repeats one seen, all > 0: never paid) or at the term's end;
// the months after it go the usual way, maps and all.
balance_and_payoff balance_and_payoff_after_months(ext::value rate, int32_t balance,
                                                   int32_t payment, uint32_t months) {
  if (paid_off(balance)) {
    return {balance_after_months(rate, balance, payment, months), payoff_before_months(balance)};
  }
  const double estimate = ext::to_double(rate);
  if (interest_never_counts(rate, estimate)) {
    return {balance_after_months(rate, balance, payment, months),
            closed_form_payoff(balance, payment, months)};
  }
  run_state s{rate, estimate, payment, balance, months, 0, 0, false};
  s.searching = true;
  step_by_runs(integer_month(rate, payment), s);
  // The payoff is one of the months, at most `months`; a record's month
  // count is an int32_t, and so is every payoff month.
  assert(s.payoff <= months && s.payoff <= static_cast<uint64_t>(INT32_MAX));
  const int32_t payoff = s.payoff == 0 ? never_paid : static_cast<int32_t>(s.payoff);
  return {balance_after_months(rate, s.balance, payment, static_cast<uint32_t>(s.left)), payoff};
}

} // namespace loan
