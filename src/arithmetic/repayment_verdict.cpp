/*
 * Unless the first month fails, steps through each month and judges only the last balance.
 */
#include "repayment_verdict.h"

#include "month_step.h"

verdict loan::repayment_verdict(const loan_record &record) {
  const ext::value rate = ext::monthly_rate(record.annual_rate);
  if (loan::fails_first_month(rate, record.principal, record.payment)) {
    return verdict::no;
  }
  int32_t balance = record.principal;
  const int32_t months = loan::month_count(record.years);
  // With a zero or negative month count, the principal itself is judged.
  for (int32_t month = 0; month < months; ++month) {
    balance = loan::next_balance(rate, balance, record.payment);
  }
  return loan::final_verdict(balance);
}
