#include "column_verdicts.h"

#include "engine_door.h"
#include "explanation.h"
#include "loan_record.h"

namespace {

auto source(const record_columns &columns) {
  return loan::indexed_source(columns.count, [columns](std::size_t i) {
    return loan_record{columns.principal[i], columns.payment[i], columns.years[i],
                       columns.annual_rate[i]};
  });
}

} // namespace

void column_verdicts(const record_columns &columns, bool *yes) {
  loan::judge_through_door<verdict>(
      loan::judged_by::fast_engine, source(columns),
      loan::indexed_sink([yes](std::size_t i, verdict v) { yes[i] = v == verdict::yes; }));
}

void column_explanations(const record_columns &columns, const explanation_columns &out) {
  loan::judge_through_door<loan::explanation>(
      loan::judged_by::fast_engine, source(columns),
      loan::indexed_sink([out](std::size_t i, const loan::explanation &e) {
        out.yes[i] = e.answer == verdict::yes;
        out.first_month_decided[i] = e.first_month_decided;
        out.balance[i] = e.balance;
        out.payoff_month[i] = e.payoff;
      }));
}
