#include "guarded_verdicts.h"

#include "fast_explanation.h"
#include "fast_verdict.h"
#include "floating_point_state.h"
#include "repayment_verdict.h"

#include <algorithm>
#include <cassert>

namespace loan {

void guarded_verdicts(std::span<const loan_record> records, std::span<verdict> out) noexcept {
  assert(out.size() >= records.size());
  const assumed_floating_point_state state;
  try {
    fast_verdicts(records, out);
  } catch (...) {
    // Only the long-term engine's working memory can fail to be had. The
    // plain loop needs none and gives the same verdicts, only later: a
    // caller short of memory still gets its answers, and no exception
    // leaves a C caller.
    std::transform(records.begin(), records.end(), out.begin(), repayment_verdict);
  }
}

void guarded_explanations(std::span<const loan_record> records,
                          std::span<explanation> out) noexcept {
  assert(out.size() >= records.size());
  const assumed_floating_point_state state;
  try {
    fast_explanations(records, out);
  } catch (...) {
    // As for the verdicts.
    std::transform(records.begin(), records.end(), out.begin(), repayment_explanation);
  }
}

} // namespace loan
