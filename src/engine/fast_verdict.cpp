#include "fast_verdict.h"

#include "balance_after_months.h"
#include "balance_bounds.h"
#include "integer_month.h"
#include "month_step.h"
#include "routing.h"

#include <algorithm>
#include <array>
#include <cassert>

namespace {

// A record still to be stepped month by month.
struct lane {
  ext::value rate;
  int32_t balance;
  int32_t payment;
  int32_t left;
  std::size_t slot;
};

int32_t step_months(const loan::integer_month &month, int32_t balance, int32_t months) {
  for (int32_t done = 0; done < months; ++done) {
    balance = month(balance);
  }
  return balance;
}

constexpr std::size_t width = 8;

// Marks a lane with no record left to give it; never a real count, as
// only terms of at most short_term months are stepped here (engine_for).
constexpr int32_t idle = INT32_MAX;
static_assert(loan::short_term < idle);

// Steps `width` lanes together until the first of them ends, then puts the
// next pending record in its place. Idle lanes go on stepping whatever they
// last held, and are never reported. Every record has 0 < left <=
// short_term months (engine_for), so none is taken for idle.
void step_side_by_side(std::span<lane> work, std::span<verdict> out) {
  for ([[maybe_unused]] const lane &l : work) {
    assert(l.left > 0 && l.left <= loan::short_term);
  }
  if (work.size() < width) {
    for (const lane &l : work) {
      out[l.slot] = loan::final_verdict(
          step_months(loan::integer_month(l.rate, l.payment), l.balance, l.left));
    }
    return;
  }
  std::array<lane, width> active{};
  std::array<loan::integer_month, width> months;
  std::size_t next = 0;
  for (std::size_t k = 0; k < width; ++k) {
    active[k] = work[next++];
    months[k] = loan::integer_month(active[k].rate, active[k].payment);
  }
  for (;;) {
    int32_t steps = idle;
    for (const lane &l : active) {
      steps = std::min(steps, l.left);
    }
    if (steps == idle) {
      return;
    }
    for (int32_t month = 0; month < steps; ++month) {
      for (std::size_t k = 0; k < width; ++k) {
        active[k].balance = months[k](active[k].balance);
      }
    }
    for (std::size_t k = 0; k < width; ++k) {
      lane &l = active[k];
      if (l.left == idle || (l.left -= steps) != 0) {
        continue;
      }
      out[l.slot] = loan::final_verdict(l.balance);
      if (next < work.size()) {
        l = work[next++];
        months[k] = loan::integer_month(l.rate, l.payment);
      } else {
        l.left = idle;
      }
    }
  }
}

} // namespace

verdict loan::fast_verdict(const loan_record &record) {
  verdict result = verdict::no;
  fast_verdicts(std::span(&record, 1), std::span(&result, 1));
  return result;
}

// Records go through stages, each over a chunk at a time so that the work
// of neighbouring records overlaps: what the first month and the term
// settle, then what bounds on the balance settle, then what the long-term
// jumps settle, and the rest is stepped month by month, side by side; which
// records go where is in routing.h.
void loan::fast_verdicts(std::span<const loan_record> records, std::span<verdict> out) {
  assert(out.size() >= records.size());
  constexpr std::size_t chunk = 256;
  std::array<loan::bound_query, chunk> queries;
  std::array<loan::bound_verdict, chunk> bounds;
  std::array<std::size_t, chunk> asked_slots;
  std::array<lane, chunk> waiting;
  for (std::size_t start = 0; start < records.size(); start += chunk) {
    const std::size_t end = std::min(records.size(), start + chunk);
    std::size_t asked = 0;
    for (std::size_t i = start; i < end; ++i) {
      const loan_record &r = records[i];
      const ext::value rate = ext::monthly_rate(r.annual_rate);
      const int32_t months = loan::month_count(r.years);
      // Without branches: whether the first month fails is a coin toss for
      // generated loans. The verdict these rules give (NO on a failed first
      // month, else that of a term of no months) is written in any case,
      // and so is the query, kept only when neither settles the record; a
      // kept record's verdict is written below.
      const bool fails = loan::fails_first_month(rate, r.principal, r.payment);
      static_assert(static_cast<int>(verdict::yes) == 0 && static_cast<int>(verdict::no) == 1);
      out[i] = static_cast<verdict>(static_cast<int>(fails) |
                                    static_cast<int>(loan::final_verdict(r.principal)));
      queries[asked] = {ext::to_double(rate), r.principal, r.payment,
                        static_cast<uint32_t>(months)};
      asked_slots[asked] = i;
      asked += !fails && months > 0 ? 1 : 0;
    }
    loan::verdicts_from_bounds(std::span(queries).first(asked), bounds);
    std::size_t stepped = 0;
    for (std::size_t k = 0; k < asked; ++k) {
      const std::size_t slot = asked_slots[k];
      if (bounds[k] != loan::bound_verdict::unknown) {
        out[slot] = bounds[k] == loan::bound_verdict::yes ? verdict::yes : verdict::no;
        continue;
      }
      // The few the bounds leave: their rate worked out again, the same
      // value, rather than kept for every record.
      const loan_record &r = records[slot];
      const lane l{ext::monthly_rate(r.annual_rate), r.principal, r.payment,
                   loan::month_count(r.years), slot};
      if (loan::engine_for(l.left, ext::to_double(l.rate)) == loan::engine::long_term) {
        out[l.slot] = loan::final_verdict(loan::balance_after_months(
            l.rate, l.balance, l.payment, static_cast<uint32_t>(l.left)));
      } else {
        waiting[stepped++] = l;
      }
    }
    step_side_by_side(std::span(waiting).first(stepped), out);
  }
}
