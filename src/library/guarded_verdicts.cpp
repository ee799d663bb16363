#include "guarded_verdicts.h"

#include "fast_explanation.h"
#include "fast_verdict.h"
#include "floating_point_state.h"
#include "repayment_verdict.h"

#include <algorithm>
#include <cassert>

namespace loan {
namespace {

// The fast path under the assumed floating-point state, and the plain loop
// if it throws. Only the long-term engine's working memory can fail to be
// had; the plain loop needs none and gives the same answers, only later:
// a caller short of memory still gets them, and no exception leaves a C
// caller.
template <class Answer, class Fast, class Plain>
void guarded(std::span<const loan_record> records, std::span<Answer> out, Fast fast,
             Plain plain) noexcept {
  assert(out.size() >= records.size());
  const assumed_floating_point_state state;
  try {
    fast(records, out);
  } catch (...) {
    std::transform(records.begin(), records.end(), out.begin(), plain);
  }
}

} // namespace

void guarded_verdicts(std::span<const loan_record> records, std::span<verdict> out) noexcept {
  guarded(records, out, fast_verdicts, repayment_verdict);
}

void guarded_explanations(std::span<const loan_record> records,
                          std::span<explanation> out) noexcept {
  guarded(records, out, fast_explanations, repayment_explanation);
}

} // namespace loan
