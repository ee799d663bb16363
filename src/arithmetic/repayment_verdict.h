// The plain month-by-month simulation: the reference every faster path is
// checked against.
#pragma once

#include "loan_record.h"

namespace loan {

verdict repayment_verdict(const loan_record &record);

} // namespace loan
