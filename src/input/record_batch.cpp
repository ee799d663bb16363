/*
 * Rounds pending rates into their records, in place.
 */
#include "record_batch.h"

std::span<const loan_record> record_batch::finish(std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (rates_[i].pending) {
      // The flag stays set; finishing again gives the same rate.
      records_[i].annual_rate = rounded_rate(rates_[i].value);
    }
  }
  return std::span(records_).subspan(from, to - from);
}
