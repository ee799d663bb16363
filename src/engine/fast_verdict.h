// The verdict computed fast, bit for bit the same as repayment_verdict.
#pragma once

#include "loan_record.h"

#include <span>

namespace loan {

verdict fast_verdict(const loan_record &record);

// The same for many records at once: independent records are stepped side
// by side, which hides the latency of each month's chain of operations.
// `out` must be at least as long as `records`.
void fast_verdicts(std::span<const loan_record> records, std::span<verdict> out);

} // namespace loan
