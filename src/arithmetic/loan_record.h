// One loan data set, its verdict, and the data set that ends the input:
// what the reader, the engines and the run loop share.
#pragma once

#include <cstdint>

struct loan_record {
  int32_t principal = 0;
  int32_t payment = 0;
  int32_t years = 0;
  float annual_rate = 0.0F;
};

enum class verdict { yes, no };

// Four zeros end the input. The rate compares as a float, so -0 counts as
// zero and not a number does not.
inline bool is_end_marker(const loan_record &record) {
  return record.principal == 0 && record.payment == 0 && record.years == 0 &&
         record.annual_rate == 0.0F;
}
