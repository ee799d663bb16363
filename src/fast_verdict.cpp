#include "fast_verdict.h"

#include "balance_bounds.h"
#include "long_run.h"
#include "month_step.h"

namespace {

// Up to this many months stepping one by one costs less than setting up
// the jumps.
constexpr int32_t short_term = 720;

int32_t step_months(ext::value rate, int32_t balance, int32_t payment, int32_t months) {
  for (int32_t month = 0; month < months; ++month) {
    balance = loan::next_balance(rate, balance, payment);
  }
  return balance;
}

} // namespace

verdict fast_verdict(const loan_record &record) {
  const ext::value rate = ext::monthly_rate(record.annual_rate);
  if (loan::fails_first_month(rate, record.principal, record.payment)) {
    return verdict::no;
  }
  const int32_t months = loan::month_count(record.years);
  if (months <= 0) {
    return record.principal > 0 ? verdict::no : verdict::yes;
  }
  switch (loan::verdict_from_bounds(ext::to_double(rate), record.principal, record.payment,
                                    static_cast<uint32_t>(months))) {
  case loan::bound_verdict::yes:
    return verdict::yes;
  case loan::bound_verdict::no:
    return verdict::no;
  case loan::bound_verdict::unknown:
    break;
  }
  const int32_t balance =
      months <= short_term
          ? step_months(rate, record.principal, record.payment, months)
          : loan::balance_after_months(rate, record.principal, record.payment,
                                       static_cast<uint32_t>(months));
  return balance > 0 ? verdict::no : verdict::yes;
}
