// Verdicts and their explanations for records given as four columns,
// through the program's door into the engine.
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
