// Verdicts that follow from bounds on the balance alone, without stepping
// through the months.
#pragma once

#include <cstdint>

namespace loan {

enum class bound_verdict { yes, no, unknown };

// `rate_estimate` is the monthly rate rounded to double.
bound_verdict verdict_from_bounds(double rate_estimate, int32_t principal, int32_t payment,
                                  uint32_t months);

} // namespace loan
