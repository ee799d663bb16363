#include "column_verdicts.h"

#include "fast_verdict.h"
#include "floating_point_state.h"
#include "loan_record.h"

#include <algorithm>
#include <array>

namespace {

// Records are gathered from the columns a batch at a time: enough for the
// engine to step many side by side, small enough to stay in cache.
constexpr std::size_t batch_size = 4096;

} // namespace

void column_verdicts(const record_columns &columns, bool *yes) {
  const assumed_floating_point_state state;
  std::array<loan_record, batch_size> records;
  std::array<verdict, batch_size> verdicts;
  for (std::size_t start = 0; start < columns.count; start += batch_size) {
    const std::size_t count = std::min(batch_size, columns.count - start);
    for (std::size_t i = 0; i < count; ++i) {
      records[i] = {columns.principal[start + i], columns.payment[start + i],
                    columns.years[start + i], columns.annual_rate[start + i]};
    }
    loan::fast_verdicts(std::span(records).first(count), verdicts);
    std::transform(verdicts.begin(), verdicts.begin() + static_cast<std::ptrdiff_t>(count),
                   yes + start, [](verdict v) { return v == verdict::yes; });
  }
}
