// The one way into the engine for the library's C entry points and for the
// program: the fast verdicts under the floating-point state the arithmetic
// assumes, whatever state the caller left, and never an exception out.
#pragma once

#include "explanation.h"
#include "loan_record.h"

#include <span>

namespace loan {

// `out` must be at least as long as `records`.
void guarded_verdicts(std::span<const loan_record> records, std::span<verdict> out) noexcept;

// The same for the explanations of the verdicts (explanation.h).
void guarded_explanations(std::span<const loan_record> records,
                          std::span<explanation> out) noexcept;

} // namespace loan
