// The fast path, one pipeline for every kind of answer: a verdict, or an
// explanation (the verdict with its balance and payoff month), bit for bit
// what the plain month-by-month loop gives (repayment_verdict,
// repayment_explanation). fast_verdict.h and fast_explanation.h are its
// doors; each of their files instantiates it for its kind.
//
// Records go through stages (routing.h), each over a chunk at a time so
// that the work of neighbouring records overlaps: what the first month and
// the term settle, then, for verdicts, what bounds on the balance settle,
// then what the long-term engine settles (for verdicts, long terms that
// lap the range side by side in lanes), and the rest is stepped month by
// month, side by side.
#pragma once

#include "balance_after_months.h"
#include "balance_bounds.h"
#include "explanation.h"
#include "extended.h"
#include "loan_record.h"
#include "long_lanes.h"
#include "month_step.h"
#include "routing.h"
#include "side_by_side.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <span>
#include <type_traits>

namespace loan {

// Writes out[i] for every records[i], and where `noting` (the tests'
// view, compiled out of the program's instances), the stage that settled
// it into taken[i]. `out`, and `taken` where noting, must be at least as
// long as `records`.
template <class Answer, bool noting = false>
void fast_answers(std::span<const loan_record> records, std::span<Answer> out,
                  std::span<stage> taken = {});

extern template void fast_answers<verdict>(std::span<const loan_record>, std::span<verdict>,
                                           std::span<stage>);
extern template void fast_answers<explanation>(std::span<const loan_record>, std::span<explanation>,
                                               std::span<stage>);

namespace fast_path {

// What the rule gives a record, written for every record whether or not
// route() settles it, so without a branch; a record that goes on has its
// answer written over by a later stage. The verdict: NO on a failed first
// month, else that of a term of no months.
inline void settle(verdict &answer, const routed &way, int32_t principal) {
  static_assert(static_cast<int>(verdict::yes) == 0 && static_cast<int>(verdict::no) == 1);
  answer = static_cast<verdict>(static_cast<int>(way.fails_first_month) |
                                static_cast<int>(final_verdict(principal)));
}

// The explanation: that of a first month decided, else that of a term of
// no months, whose payoff month the side-by-side stepper starts from;
// chosen field by field, which the compiler does without a branch.
inline void settle(explanation &answer, const routed &way, int32_t principal) {
  const bool fails = way.fails_first_month;
  const explanation &decided = decided_in_first_month;
  const explanation before = before_any_month(principal);
  answer.answer = fails ? decided.answer : before.answer;
  answer.first_month_decided = fails;
  answer.balance = fails ? decided.balance : before.balance;
  answer.payoff = fails ? decided.payoff : before.payoff;
}

inline void long_term(verdict &answer, ext::value rate, const bound_query &q) {
  answer = final_verdict(balance_after_months(rate, q.principal, q.payment, q.months));
}

inline void long_term(explanation &answer, ext::value rate, const bound_query &q) {
  const balance_and_payoff after =
      balance_and_payoff_after_months(rate, q.principal, q.payment, q.months);
  answer = {final_verdict(after.balance), false, after.balance, after.payoff};
}

} // namespace fast_path

template <class Answer, bool noting>
void fast_answers(std::span<const loan_record> records, std::span<Answer> out,
                  std::span<stage> taken) {
  constexpr bool bounded = std::is_same_v<Answer, verdict>;
  assert(out.size() >= records.size());
  const auto note = [&](std::size_t slot, stage s) {
    if constexpr (noting) {
      taken[slot] = s;
    }
  };
  if constexpr (noting) {
    assert(taken.size() >= records.size());
    std::fill_n(taken.begin(), records.size(), stage::settled);
  }
  constexpr std::size_t chunk = 256;
  // The records route() leaves, as the bounds' queries, which hold all of
  // a record but its rate and place.
  std::array<bound_query, chunk> queries;
  std::array<bound_verdict, chunk> bounds;
  std::array<std::size_t, chunk> asked_slots;
  std::array<ext::value, chunk> asked_rates;
  // Records to step, gathered over several chunks: the side-by-side lanes
  // drain at the end of each batch, and a larger one keeps them busy.
  std::array<stepped_record, 4 * chunk> waiting;
  std::size_t stepped = 0;
  // Long terms for the lanes, gathered likewise.
  std::array<stepped_record, 4 * chunk> lapping;
  std::size_t laps = 0;
  const bool in_lanes = bounded && long_lanes::usable();
  for (std::size_t start = 0; start < records.size(); start += chunk) {
    // Room for a whole chunk's records.
    if (stepped > waiting.size() - chunk) {
      step_side_by_side(std::span(waiting).first(stepped), out);
      stepped = 0;
    }
    if constexpr (bounded) {
      if (laps > lapping.size() - chunk) {
        long_lanes::step(std::span(lapping).first(laps), out);
        laps = 0;
      }
    }
    const std::size_t end = std::min(records.size(), start + chunk);
    std::size_t asked = 0;
    for (std::size_t i = start; i < end; ++i) {
      const loan_record &r = records[i];
      const routed way = route(r);
      fast_path::settle(out[i], way, r.principal);
      // Written in any case and kept only where the rule does not settle.
      queries[asked] = {ext::to_double(way.rate), r.principal, r.payment,
                        static_cast<uint32_t>(way.months)};
      asked_slots[asked] = i;
      asked_rates[asked] = way.rate;
      asked += way.settled ? 0 : 1;
    }
    if constexpr (bounded) {
      verdicts_from_bounds(std::span(queries).first(asked), bounds);
    }
    for (std::size_t k = 0; k < asked; ++k) {
      const std::size_t slot = asked_slots[k];
      if constexpr (bounded) {
        if (bounds[k] != bound_verdict::unknown) {
          out[slot] = bounds[k] == bound_verdict::yes ? verdict::yes : verdict::no;
          note(slot, stage::bounds);
          continue;
        }
      }
      const bound_query &q = queries[k];
      const auto months = static_cast<int32_t>(q.months);
      const stage next = stage_for(months, q.rate_estimate);
      if constexpr (bounded) {
        if (next == stage::long_term && in_lanes && lanes_pay(q.rate_estimate, q.payment, months)) {
          const months_ahead ahead =
              before_stepping(asked_rates[k], q.principal, q.payment, q.months);
          if (ahead.months_left == 0) {
            out[slot] = final_verdict(ahead.balance);
            note(slot, stage::long_term);
          } else {
            note(slot, stage::lanes);
            lapping[laps++] = {asked_rates[k], ahead.balance, q.payment,
                               static_cast<int32_t>(ahead.months_left), slot};
          }
          continue;
        }
      }
      note(slot, next);
      if (next == stage::long_term) {
        fast_path::long_term(out[slot], asked_rates[k], q);
      } else {
        waiting[stepped++] = {asked_rates[k], q.principal, q.payment, months, slot};
      }
    }
  }
  step_side_by_side(std::span(waiting).first(stepped), out);
  if constexpr (bounded) {
    long_lanes::step(std::span(lapping).first(laps), out);
  }
}

} // namespace loan
