// The explanation of a verdict (explanation.h) computed fast, bit for bit
// the same as repayment_explanation.
#pragma once

#include "explanation.h"
#include "loan_record.h"

#include <span>

namespace loan {

explanation fast_explanation(const loan_record &record);

// The same for many records at once, short terms stepped side by side.
// `out` must be at least as long as `records`.
void fast_explanations(std::span<const loan_record> records, std::span<explanation> out);

} // namespace loan
