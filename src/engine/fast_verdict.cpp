#include "fast_verdict.h"

#include "balance_after_months.h"
#include "balance_bounds.h"
#include "month_step.h"
#include "routing.h"
#include "side_by_side.h"

#include <algorithm>
#include <array>
#include <cassert>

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
  std::array<ext::value, chunk> asked_rates;
  // Records to step, gathered over several chunks: the side-by-side lanes
  // drain at the end of each batch, and a larger one keeps them busy.
  std::array<loan::stepped_record, 4 * chunk> waiting;
  std::size_t stepped = 0;
  for (std::size_t start = 0; start < records.size(); start += chunk) {
    if (stepped > waiting.size() - chunk) {
      loan::step_side_by_side(std::span(waiting).first(stepped), out);
      stepped = 0;
    }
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
      asked_rates[asked] = rate;
      asked += !fails && months > 0 ? 1 : 0;
    }
    loan::verdicts_from_bounds(std::span(queries).first(asked), bounds);
    for (std::size_t k = 0; k < asked; ++k) {
      const std::size_t slot = asked_slots[k];
      if (bounds[k] != loan::bound_verdict::unknown) {
        out[slot] = bounds[k] == loan::bound_verdict::yes ? verdict::yes : verdict::no;
        continue;
      }
      // The query holds the record's estimate and month count already.
      const loan::bound_query &q = queries[k];
      const loan::stepped_record l{asked_rates[k], q.principal, q.payment,
                                   static_cast<int32_t>(q.months), slot};
      if (loan::engine_for(l.left, q.rate_estimate) == loan::engine::long_term) {
        out[l.slot] = loan::final_verdict(loan::balance_after_months(
            l.rate, l.balance, l.payment, static_cast<uint32_t>(l.left)));
      } else {
        waiting[stepped++] = l;
      }
    }
  }
  loan::step_side_by_side(std::span(waiting).first(stepped), out);
}
