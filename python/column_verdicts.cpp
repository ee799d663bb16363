#include "column_verdicts.h"

#include "explanation.h"
#include "guarded_verdicts.h"
#include "loan_record.h"

#include <algorithm>
#include <array>

namespace {

// Records are gathered from the columns a batch at a time: enough for the
// engine to step many side by side, small enough to stay in cache.
constexpr std::size_t batch_size = 4096;

loan_record record_at(const record_columns &columns, std::size_t i) {
  return {columns.principal[i], columns.payment[i], columns.years[i], columns.annual_rate[i]};
}

} // namespace

static_assert(loan::never_paid == never_paid_month);

void column_explanations(const record_columns &columns, bool *yes, std::int32_t *balance,
                         std::int32_t *payoff) {
  std::array<loan_record, batch_size> records;
  std::array<loan::explanation, batch_size> explained;
  for (std::size_t start = 0; start < columns.count; start += batch_size) {
    const std::size_t count = std::min(batch_size, columns.count - start);
    for (std::size_t i = 0; i < count; ++i) {
      records[i] = record_at(columns, start + i);
    }
    loan::guarded_explanations(std::span(records).first(count), explained);
    for (std::size_t i = 0; i < count; ++i) {
      const loan::explanation &e = explained[i];
      yes[start + i] = e.answer == verdict::yes;
      balance[start + i] = e.balance;
      payoff[start + i] = e.first_month_decided ? first_month_decided_month : e.payoff;
    }
  }
}

void column_verdicts(const record_columns &columns, bool *yes) {
  std::array<loan_record, batch_size> records;
  std::array<verdict, batch_size> verdicts;
  for (std::size_t start = 0; start < columns.count; start += batch_size) {
    const std::size_t count = std::min(batch_size, columns.count - start);
    for (std::size_t i = 0; i < count; ++i) {
      records[i] = record_at(columns, start + i);
    }
    loan::guarded_verdicts(std::span(records).first(count), verdicts);
    std::transform(verdicts.begin(), verdicts.begin() + static_cast<std::ptrdiff_t>(count),
                   yes + start, [](verdict v) { return v == verdict::yes; });
  }
}
