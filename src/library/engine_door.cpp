#include "engine_door.h"

#include "fast_explanation.h"
#include "fast_verdict.h"
#include "floating_point_state.h"
#include "repayment_verdict.h"

#include <algorithm>

namespace loan {
namespace {

// Only the long-term engine's working memory can fail to be had; the
// plain loop needs none and gives the same answers, so a caller short of
// memory still gets them and no exception reaches a C caller.
template <class Answer, class Fast, class Plain>
void answered(judged_by engine, std::span<const loan_record> records, std::span<Answer> out,
              Fast fast, Plain plain) noexcept {
  assert(out.size() >= records.size());
  const assumed_floating_point_state state;
  if (engine == judged_by::fast_engine) {
    try {
      fast(records, out);
      return;
    } catch (...) {
    }
  }
  std::transform(records.begin(), records.end(), out.begin(), plain);
}

} // namespace

void answer_chunk(judged_by engine, std::span<const loan_record> records,
                  std::span<verdict> out) noexcept {
  answered(engine, records, out, fast_verdicts, repayment_verdict);
}

void answer_chunk(judged_by engine, std::span<const loan_record> records,
                  std::span<explanation> out) noexcept {
  answered(engine, records, out, fast_explanations, repayment_explanation);
}

} // namespace loan
