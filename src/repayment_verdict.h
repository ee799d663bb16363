// One loan data set and its repayment verdict.
#pragma once

#include <cstdint>

struct loan_record {
  int32_t principal = 0;
  int32_t payment = 0;
  int32_t years = 0;
  float annual_rate = 0.0F;
};

enum class verdict { yes, no };

// The plain month-by-month simulation: the reference every faster path is
// checked against.
verdict repayment_verdict(const loan_record &record);
