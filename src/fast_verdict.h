// The verdict computed fast, bit for bit the same as repayment_verdict.
#pragma once

#include "repayment_verdict.h"

verdict fast_verdict(const loan_record &record);
