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
