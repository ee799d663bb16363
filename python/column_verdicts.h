// Verdicts and their explanations for records given as four columns,
// through the program's door into the engine.
#pragma once

#include <cstddef>
#include <cstdint>

// A column of integer fields as the caller holds it, read where it lies:
// so that a pandas frame of int64 and float64 columns is judged without a
// converted copy of each. Every value has been checked to fit (columns.h);
// at(i) narrows it, exactly.
struct integer_column {
  enum class held { int32, int64, whole_double };
  held kind;
  const void *values;

  std::int32_t at(std::size_t i) const {
    switch (kind) {
    case held::int32:
      return static_cast<const std::int32_t *>(values)[i];
    case held::int64:
      return static_cast<std::int32_t>(static_cast<const std::int64_t *>(values)[i]);
    case held::whole_double:
      break;
    }
    const double value = static_cast<const double *>(values)[i];
    // Checked before; the guard keeps a value that was not from being
    // undefined behaviour.
    return value >= -2147483648.0 && value <= 2147483647.0 ? static_cast<std::int32_t>(value) : 0;
  }
  integer_column from(std::size_t begin) const;
};

// A column of rates as binary32, or as doubles each rounded to the nearest
// binary32 by at(i), which must run under the arithmetic's own
// floating-point state so that it is to nearest whatever the caller's.
struct rate_column {
  enum class held { binary32, binary64 };
  held kind;
  const void *values;

  float at(std::size_t i) const {
    return kind == held::binary32 ? static_cast<const float *>(values)[i]
                                  : static_cast<float>(static_cast<const double *>(values)[i]);
  }
  rate_column from(std::size_t begin) const;
};

struct record_columns {
  integer_column principal;
  integer_column payment;
  integer_column years;
  rate_column annual_rate;
  std::size_t count;
};

// yes[i] is true where record i is paid off within its term. Touches no
// Python object, so it runs with the interpreter's lock released, and
// judges under the floating-point state the arithmetic needs, whatever the
// caller's. On at most `threads` threads, as loancheck_judge_threads
// (threaded_batch.h): 0 for every processor the process may run on, 1 for
// the calling thread alone; the answers are the same whatever the count.
void column_verdicts(const record_columns &columns, bool *yes, unsigned threads);

// Where a record's explanation goes: one element of each array per record.
struct explanation_columns {
  bool *yes;
  bool *first_month_decided;
  std::int32_t *balance;
  std::int32_t *payoff_month;
};

// The fields of loancheck_explanation (loancheck.h), with the same values
// and meanings, for each record. As column_verdicts, without the
// interpreter's lock, on as many threads.
void column_explanations(const record_columns &columns, const explanation_columns &out,
                         unsigned threads);
