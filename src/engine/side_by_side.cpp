#include "side_by_side.h"

#include "double_month.h"
#include "integer_month.h"
#include "lanes.h"
#include "month_step.h"
#include "routing.h"
#include "vector_level.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <type_traits>

// Four-lane instances are inlined into AVX2 code only (see lanes.h).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace loan {
namespace {

int32_t step_months(const integer_month &month, int32_t balance, int32_t months) {
  for (int32_t done = 0; done < months; ++done) {
    balance = month(balance);
  }
  return balance;
}

// What is written for a record at the end of its term: its verdict, or
// its verdict and final balance (the payoff month is written on the way).
void finish(verdict &answer, int32_t balance) { answer = final_verdict(balance); }
void finish(explanation &answer, int32_t balance) {
  answer.answer = final_verdict(balance);
  answer.balance = balance;
}

// The payoff month of a record `before` months into its term, where
// `balance`, after its next `month` + 1 months, is the first paid.
void note_payoff(explanation &answer, int32_t before, int32_t month, int32_t balance) {
  if (paid_off(balance) && answer.payoff == never_paid) {
    answer.payoff = before + month + 1;
  }
}

// step_months for a record `before` months into its term, noting its
// payoff month on the way where that is looked for.
int32_t step_months(const integer_month &month, int32_t balance, int32_t months,
                    explanation &answer, int32_t before) {
  for (int32_t done = 0; done < months; ++done) {
    balance = month(balance);
    note_payoff(answer, before, done, balance);
  }
  return balance;
}
int32_t step_months(const integer_month &month, int32_t balance, int32_t months, verdict &,
                    int32_t) {
  return step_months(month, balance, months);
}

// Marks a lane with no record left to give it; never a real count, as
// only terms of at most short_term months are stepped here (stage_for).
constexpr int32_t idle = INT32_MAX;
static_assert(short_term < idle);

constexpr std::size_t width = 8;

// Steps `width` lanes of integer months together until the first of them
// ends, then puts the next pending record in its place. Idle lanes go on
// stepping whatever they last held, and are never reported.
template <class Answer>
void step_in_integers(std::span<stepped_record> work, std::span<Answer> out) {
  constexpr bool explaining = std::is_same_v<Answer, explanation>;
  if (work.size() < width) {
    for (const stepped_record &r : work) {
      const integer_month month(r.rate, r.payment);
      finish(out[r.slot], step_months(month, r.balance, r.left, out[r.slot], 0));
    }
    return;
  }
  std::array<stepped_record, width> active{};
  std::array<integer_month, width> months;
  // Where payoff months are looked for, each lane's record's term: its
  // months left when it came in.
  std::array<int32_t, width> term{};
  std::size_t next = 0;
  for (std::size_t k = 0; k < width; ++k) {
    active[k] = work[next++];
    months[k] = integer_month(active[k].rate, active[k].payment);
    if constexpr (explaining) {
      term[k] = active[k].left;
    }
  }
  for (;;) {
    int32_t steps = idle;
    for (const stepped_record &r : active) {
      steps = std::min(steps, r.left);
    }
    if (steps == idle) {
      return;
    }
    for (int32_t month = 0; month < steps; ++month) {
      for (std::size_t k = 0; k < width; ++k) {
        active[k].balance = months[k](active[k].balance);
        if constexpr (explaining) {
          const stepped_record &r = active[k];
          if (r.left != idle) {
            note_payoff(out[r.slot], term[k] - r.left, month, r.balance);
          }
        }
      }
    }
    for (std::size_t k = 0; k < width; ++k) {
      stepped_record &r = active[k];
      if (r.left == idle || (r.left -= steps) != 0) {
        continue;
      }
      finish(out[r.slot], r.balance);
      if (next < work.size()) {
        r = work[next++];
        months[k] = integer_month(r.rate, r.payment);
        if constexpr (explaining) {
          term[k] = r.left;
        }
      } else {
        r.left = idle;
      }
    }
  }
}

#ifdef LOANCHECK_AVX2

using lanes::four;

// Registers of four lanes stepped together: enough independent chains to
// cover each month's latency (a multiplication, an addition, a rounding
// and a subtraction) with the units' throughput.
constexpr std::size_t registers = 8;
constexpr std::size_t lane_count = registers * 4;

// The lanes of double months: each register's balances, rates, payments
// and the month at which each lane's record ends (counted from the start
// of stepping, infinite for an idle lane), and each lane's record.
struct double_lanes {
  std::array<four, registers> balance;
  std::array<four, registers> rate;
  std::array<four, registers> payment;
  std::array<four, registers> end;
  std::array<stepped_record, lane_count> held;
  // Where payoff months are looked for: a bit a lane whose record has its
  // payoff month already.
  uint32_t paid = 0;
};

constexpr double never = __builtin_inf();

bool payoff_known(const explanation &answer) { return answer.payoff != never_paid; }

// Puts the next waiting record, if any, in lane i, `now` months into the
// stepping; else the lane is idle, with a balance of zero at a rate of
// zero, which stays zero.
template <class Answer>
AVX2 void fill(double_lanes &group, std::size_t i, std::span<stepped_record> work,
               std::size_t &next, double now, std::span<Answer> out) {
  constexpr bool explaining = std::is_same_v<Answer, explanation>;
  const std::size_t k = i / 4;
  const std::size_t j = i % 4;
  if constexpr (explaining) {
    group.paid |= 1U << i;
  }
  if (next == work.size()) {
    group.balance[k][j] = 0.0;
    group.rate[k][j] = 0.0;
    group.payment[k][j] = 0.0;
    group.end[k][j] = never;
    return;
  }
  const stepped_record &r = work[next++];
  // The months in doubles hold only within their argument's limits.
  assert(double_month::admits(ext::to_double(r.rate), r.payment));
  group.held[i] = r;
  group.balance[k][j] = r.balance;
  group.rate[k][j] = ext::to_double(r.rate);
  group.payment[k][j] = r.payment;
  group.end[k][j] = now + r.left;
  if constexpr (explaining) {
    if (!payoff_known(out[r.slot])) {
      group.paid &= ~(1U << i);
    }
  }
}

// `steps` months of every lane, kept in `kept`, and where payoff months
// are looked for, each lane's lowest balance in `lowest`. Flattened: the
// month's roundings are AVX2 code of their own (lanes.h).
template <bool lowest_kept>
[[gnu::flatten]] AVX2 void step_block(double_lanes &group,
                                      std::array<double_month::watch<four>, registers> &kept,
                                      std::array<four, registers> &lowest, int32_t steps) {
  for (auto &w : kept) {
    w = double_month::fresh_watch<four>();
  }
  for (int32_t month = 0; month < steps; ++month) {
    for (std::size_t k = 0; k < registers; ++k) {
      double_month::month(group.balance[k], group.rate[k], group.payment[k], kept[k]);
      if constexpr (lowest_kept) {
        // Plain operators, not lanes:: calls: see lanes.h on AVX2 callers.
        lowest[k] = group.balance[k] < lowest[k] ? group.balance[k] : lowest[k];
      }
    }
  }
}

// One bit a lane, lane i at bit i, from a mask a register.
template <class M> AVX2 uint32_t lane_bits(const std::array<M, registers> &masks) {
  uint32_t bits = 0;
  for (std::size_t k = 0; k < registers; ++k) {
    const auto mask = static_cast<uint32_t>(_mm256_movemask_pd(__builtin_bit_cast(four, masks[k])));
    bits |= mask << (4 * k);
  }
  return bits;
}

// The same stepping in double months (double_month.h), all rates and
// payments within their limits there: blocks of months up to the first
// lane's end, then the block of each lane the months' record does not
// certify stepped again in integer months from the block's start, and
// ended lanes filled.
//
// Where payoff months are looked for, a block whose certified months reach
// 0 or below in a lane still unpaid is stepped again in that lane, in
// integer months, to find the month: once a record at most.
template <class Answer>
AVX2 void step_in_doubles(std::span<stepped_record> work, std::span<Answer> out) {
  constexpr bool explaining = std::is_same_v<Answer, explanation>;
  double_lanes group;
  std::size_t next = 0;
  double now = 0.0;
  for (std::size_t i = 0; i < lane_count; ++i) {
    fill(group, i, work, next, now, out);
  }
  for (;;) {
    // Plain operators, not lanes:: calls: see lanes.h on AVX2 callers.
    four first = group.end[0];
    for (const four &end : group.end) {
      first = end < first ? end : first;
    }
    const double until = std::min(std::min(first[0], first[1]), std::min(first[2], first[3]));
    if (until == never) {
      return;
    }
    const auto steps = static_cast<int32_t>(until - now);
    const std::array<four, registers> start = group.balance;
    std::array<double_month::watch<four>, registers> kept;
    // Left unset where it is not kept.
    std::array<four, registers> lowest;
    if constexpr (explaining) {
      lowest = start;
    }
    step_block<explaining>(group, kept, lowest, steps);
    const double block_start = now;
    now = until;
    std::array<lanes::mask<four>, registers> uncertain;
    std::array<lanes::mask<four>, registers> ended;
    for (std::size_t k = 0; k < registers; ++k) {
      lanes::mask<four> sure;
      double_month::certain(kept[k], sure);
      uncertain[k] = ~sure & (group.end[k] != never);
      ended[k] = group.end[k] == now;
    }
    uint32_t missed = lane_bits(uncertain);
    if constexpr (explaining) {
      std::array<lanes::mask<four>, registers> reached;
      for (std::size_t k = 0; k < registers; ++k) {
        // paid_off on the block's lowest balance, whole where certified.
        reached[k] = (lowest[k] <= 0.0) & (group.end[k] != never);
      }
      missed |= lane_bits(reached) & ~group.paid;
    }
    for (; missed != 0; missed &= missed - 1) {
      const auto i = static_cast<std::size_t>(std::countr_zero(missed));
      const stepped_record &r = group.held[i];
      const auto from = static_cast<int32_t>(start[i / 4][i % 4]);
      // Months of its term the record had behind it at the block's start.
      const auto before = static_cast<int32_t>(block_start - (group.end[i / 4][i % 4] - r.left));
      group.balance[i / 4][i % 4] =
          step_months(integer_month(r.rate, r.payment), from, steps, out[r.slot], before);
      if constexpr (explaining) {
        if (payoff_known(out[r.slot])) {
          group.paid |= 1U << i;
        }
      }
    }
    for (uint32_t done = lane_bits(ended); done != 0; done &= done - 1) {
      const auto i = static_cast<std::size_t>(std::countr_zero(done));
      // Certified or stepped again: a whole number in the 32-bit range.
      finish(out[group.held[i].slot], static_cast<int32_t>(group.balance[i / 4][i % 4]));
      fill(group, i, work, next, now, out);
    }
  }
}

#endif

template <class Answer> void step_all(std::span<stepped_record> work, std::span<Answer> out) {
  for ([[maybe_unused]] const stepped_record &r : work) {
    assert(r.left > 0 && r.left <= short_term);
  }
#ifdef LOANCHECK_AVX2
  if (avx2_usable()) {
    const auto doubles_end = std::partition(work.begin(), work.end(), [](const stepped_record &r) {
      return double_month::admits(ext::to_double(r.rate), r.payment);
    });
    const auto in_doubles = static_cast<std::size_t>(doubles_end - work.begin());
    if (in_doubles >= fewest_in_doubles) {
      step_in_doubles(work.first(in_doubles), out);
      work = work.subspan(in_doubles);
    }
  }
#endif
  step_in_integers(work, out);
}

} // namespace

void step_side_by_side(std::span<stepped_record> work, std::span<verdict> out) {
  step_all(work, out);
}

void step_side_by_side(std::span<stepped_record> work, std::span<explanation> out) {
  step_all(work, out);
}

} // namespace loan
