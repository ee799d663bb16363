// Verdicts for records given as four columns, by the program's engine.
#pragma once

#include <cstddef>
#include <cstdint>

struct record_columns {
  const std::int32_t *principal;
  const std::int32_t *payment;
  const std::int32_t *years;
  const float *annual_rate;
  std::size_t count;
};

// yes[i] is true where record i is paid off within its term. Touches no
// Python object, so it runs with the interpreter's lock released, and
// judges under the floating-point state the arithmetic needs, whatever the
// caller's.
void column_verdicts(const record_columns &columns, bool *yes);

// Where column_explanations puts each record's payoff month when it was
// never paid off within its term, and when the first-month test decided
// it (no month ran; its balance is then given as 0).
constexpr std::int32_t never_paid_month = -1;
constexpr std::int32_t first_month_decided_month = -2;

// yes[i] as column_verdicts gives it, balance[i] the balance after the
// term's last month and payoff[i] the first month after which the balance
// was 0 or less (0 when the principal was), else one of the two marks
// above. As column_verdicts, without the interpreter's lock.
void column_explanations(const record_columns &columns, bool *yes, std::int32_t *balance,
                         std::int32_t *payoff);
