#include "record_batch.h"

std::span<const loan_record> record_batch::finish(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (rates_[i].pending) {
      records_[i].annual_rate = rounded_rate(rates_[i].value);
    }
  }
  return std::span(records_).first(count);
}
