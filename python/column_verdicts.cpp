#include "column_verdicts.h"

#include "engine_door.h"
#include "explanation.h"
#include "loan_record.h"
#include "threaded_batch.h"

namespace {

auto source(const record_columns &columns) {
  return loan::indexed_source(columns.count, [columns](std::size_t i) {
    return loan_record{columns.principal[i], columns.payment[i], columns.years[i],
                       columns.annual_rate[i]};
  });
}

// Records begin to end of the columns, as columns of their own.
record_columns piece(const record_columns &columns, std::size_t begin, std::size_t end) {
  return {columns.principal + begin, columns.payment + begin, columns.years + begin,
          columns.annual_rate + begin, end - begin};
}

void judge(const record_columns &columns, bool *yes) noexcept {
  loan::judge_through_door<verdict>(
      loan::judged_by::fast_engine, source(columns),
      loan::indexed_sink([yes](std::size_t i, verdict v) { yes[i] = v == verdict::yes; }));
}

void explain(const record_columns &columns, const explanation_columns &out) noexcept {
  loan::judge_through_door<loan::explanation>(
      loan::judged_by::fast_engine, source(columns),
      loan::indexed_sink([out](std::size_t i, const loan::explanation &e) {
        out.yes[i] = e.answer == verdict::yes;
        out.first_month_decided[i] = e.first_month_decided;
        out.balance[i] = e.balance;
        out.payoff_month[i] = e.payoff;
      }));
}

} // namespace

void column_verdicts(const record_columns &columns, bool *yes, unsigned threads) {
  loan::judge_in_pieces(columns.count, threads,
                        [&columns, yes](std::size_t begin, std::size_t end) noexcept {
                          judge(piece(columns, begin, end), yes + begin);
                        });
}

void column_explanations(const record_columns &columns, const explanation_columns &out,
                         unsigned threads) {
  loan::judge_in_pieces(
      columns.count, threads, [&columns, &out](std::size_t begin, std::size_t end) noexcept {
        explain(piece(columns, begin, end), {out.yes + begin, out.first_month_decided + begin,
                                             out.balance + begin, out.payoff_month + begin});
      });
}
