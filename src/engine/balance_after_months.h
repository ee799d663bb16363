// The balance after many months, exactly as month-by-month stepping gives
// it, in time that does not grow with the number of months.
#pragma once

#include "extended.h"

#include <cstdint>

namespace loan {

int32_t balance_after_months(ext::value rate, int32_t balance, int32_t payment, uint32_t months);

} // namespace loan
