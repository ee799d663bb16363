#include "fast_explanation.h"

#include "balance_after_months.h"
#include "month_step.h"
#include "routing.h"
#include "side_by_side.h"

#include <array>
#include <cassert>

loan::explanation loan::fast_explanation(const loan_record &record) {
  explanation result;
  fast_explanations(std::span(&record, 1), std::span(&result, 1));
  return result;
}

// As fast_verdicts, but for the bounds: they settle a verdict without the
// balance, so every record that runs a month is stepped, short terms side
// by side and long ones by the long-term engine, which looks for the
// payoff month on its way.
void loan::fast_explanations(std::span<const loan_record> records, std::span<explanation> out) {
  assert(out.size() >= records.size());
  std::array<loan::stepped_record, 1024> waiting;
  std::size_t stepped = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const loan_record &r = records[i];
    const ext::value rate = ext::monthly_rate(r.annual_rate);
    if (loan::fails_first_month(rate, r.principal, r.payment)) {
      out[i] = {verdict::no, true, 0, never_paid};
      continue;
    }
    // What a term of no months gives, and the payoff month of a record
    // whose months have not started.
    const int32_t months = loan::month_count(r.years);
    const int32_t payoff = r.principal <= 0 ? 0 : never_paid;
    out[i] = {loan::final_verdict(r.principal), false, r.principal, payoff};
    if (months <= 0) {
      continue;
    }
    if (loan::engine_for(months, ext::to_double(rate)) == loan::engine::long_term) {
      const balance_and_payoff after = loan::balance_and_payoff_after_months(
          rate, r.principal, r.payment, static_cast<uint32_t>(months));
      out[i] = {loan::final_verdict(after.balance), false, after.balance, after.payoff};
      continue;
    }
    if (stepped == waiting.size()) {
      loan::step_side_by_side(std::span(waiting).first(stepped), out);
      stepped = 0;
    }
    waiting[stepped++] = {rate, r.principal, r.payment, months, i};
  }
  loan::step_side_by_side(std::span(waiting).first(stepped), out);
}
