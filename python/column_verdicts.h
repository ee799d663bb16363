// Verdicts and their explanations for records given as four columns,
// through the program's door into the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

// A column of integer fields as the caller holds it, read where it lies:
// so that a pandas frame of int64 and float64 columns is judged without a
// converted copy of each, nor a pass of its own to check it.
// read(begin, count, fit, put) calls put(i, field) for values begin + i,
// i below count, each narrowed exactly where it fits the 32-bit range (and
// is whole); else it clears `fit` and gives a field of no meaning, defined
// all the same. int32 always fits. One switch a run of values, so that
// the loops are tight.
struct integer_column {
  enum class held { int32, int64, whole_double };
  held kind;
  const void *values;

  template <class Put> void read(std::size_t begin, std::size_t count, bool &fit, Put put) const {
    bool fits = true;
    switch (kind) {
    case held::int32:
      for (std::size_t i = 0; i < count; ++i) {
        put(i, static_cast<const std::int32_t *>(values)[begin + i]);
      }
      break;
    case held::int64:
      for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t value = static_cast<const std::int64_t *>(values)[begin + i];
        fits &= std::in_range<std::int32_t>(value);
        put(i, static_cast<std::int32_t>(value));
      }
      break;
    case held::whole_double:
      for (std::size_t i = 0; i < count; ++i) {
        const double value = static_cast<const double *>(values)[begin + i];
        // Kept in the range (not-a-number at its bottom), so cut toward
        // zero with a defined result: whole and in range if back as it was.
        const double kept =
            value >= -2147483648.0 ? (value <= 2147483647.0 ? value : 2147483647.0) : -2147483648.0;
        const auto cut = static_cast<std::int32_t>(kept);
        fits &= static_cast<double>(cut) == value;
        put(i, cut);
      }
      break;
    }
    fit &= fits;
  }
  integer_column from(std::size_t begin) const;
};

// A column of rates as binary32, or as doubles each rounded to the nearest
// binary32 as read, which must run under the arithmetic's own
// floating-point state so that it is to nearest whatever the caller's. A
// double not-a-number is a missing value and clears `fit`; a binary32 one
// is the program's reading of "nan" and is judged. read() as
// integer_column's.
struct rate_column {
  enum class held { binary32, binary64 };
  held kind;
  const void *values;

  template <class Put> void read(std::size_t begin, std::size_t count, bool &fit, Put put) const {
    if (kind == held::binary32) {
      for (std::size_t i = 0; i < count; ++i) {
        put(i, static_cast<const float *>(values)[begin + i]);
      }
      return;
    }
    bool known = true;
    for (std::size_t i = 0; i < count; ++i) {
      const double value = static_cast<const double *>(values)[begin + i];
      known &= value == value;
      put(i, static_cast<float>(value));
    }
    fit &= known;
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

// yes[i] is true where record i is paid off within its term; false
// returned where a value did not fit, and the answers then mean nothing.
// Touches no
// Python object, so it runs with the interpreter's lock released, and
// judges under the floating-point state the arithmetic needs, whatever the
// caller's. On at most `threads` threads, as loancheck_judge_threads
// (threaded_batch.h): 0 for every processor the process may run on, 1 for
// the calling thread alone; the answers are the same whatever the count.
[[nodiscard]] bool column_verdicts(const record_columns &columns, bool *yes, unsigned threads);

// Where a record's explanation goes: one element of each array per record.
struct explanation_columns {
  bool *yes;
  bool *first_month_decided;
  std::int32_t *balance;
  std::int32_t *payoff_month;
};

// The fields of loancheck_explanation (loancheck.h), with the same values
// and meanings, for each record. As column_verdicts, without the
// interpreter's lock, on as many threads, false where a value did not fit.
[[nodiscard]] bool column_explanations(const record_columns &columns,
                                       const explanation_columns &out, unsigned threads);
