/*
 * Single and batch verdicts both go through fast_answers, so one computation serves both.
 */
#include "fast_verdict.h"

#include "fast_path.h"

template void loan::fast_answers<verdict>(std::span<const loan_record>, std::span<verdict>,
                                          std::span<stage>);

verdict loan::fast_verdict(const loan_record &record) {
  verdict result = verdict::no;
  // A lone object counts as an array of one, so nothing is copied.
  fast_answers(std::span(&record, 1), std::span(&result, 1));
  return result;
}

void loan::fast_verdicts(std::span<const loan_record> records, std::span<verdict> out) {
  fast_answers(records, out);
}
