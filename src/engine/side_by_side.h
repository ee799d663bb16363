// Records stepped month by month to the end of their terms, many side by
// side so that the chains of their months overlap.
#pragma once

#include "explanation.h"
#include "extended.h"
#include "loan_record.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace loan {

// A record still to be stepped: its rate, the balance after the first
// `months - left` months, the payment, the months left, 1 to short_term
// (routing.h), and where its answer goes.
struct stepped_record {
  ext::value rate;
  int32_t balance;
  int32_t payment;
  int32_t left;
  std::size_t slot;
};

// Writes out[r.slot] for every record r of `work`, whose order it may
// change.
void step_side_by_side(std::span<stepped_record> work, std::span<verdict> out);

// The same with the final balance, and the payoff month where one is
// found. Months are counted from the record's balance, so `left` is its
// whole term; the caller writes the payoff month of a record whose months
// have not started (payoff_before_months, explanation.h).
void step_side_by_side(std::span<stepped_record> work, std::span<explanation> out);

} // namespace loan
