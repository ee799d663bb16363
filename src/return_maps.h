// The balance after many months for small rates, whatever the payment:
// the month map is then a translation on each of a few intervals of
// balances, and its first-return maps to shrinking windows jump over whole
// laps around the 32-bit range at once.
#pragma once

#include "extended.h"

#include <cstdint>
#include <optional>

namespace loan {

// The balance after `months` months, bit for bit what stepping month by
// month gives, or nothing when the month map has too many pieces for the
// method. Needs |rate| < 1/2.
std::optional<int32_t> balance_by_returns(ext::value rate, int32_t balance, int32_t payment,
                                          uint32_t months);

} // namespace loan
