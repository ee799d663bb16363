// The rules of one month and of the term, shared by every engine.
#pragma once

#include "extended.h"

#include <cstdint>

namespace loan {

// The 32-bit range of balances, in the 64 bits where balances and steps
// are added up.
constexpr int64_t lowest_balance = INT32_MIN;
constexpr int64_t highest_balance = INT32_MAX;

// 32-bit two's-complement wrap-around without signed overflow.
inline int32_t wrap(uint32_t bits) { return static_cast<int32_t>(bits); }

inline int32_t wrapping_sub(int32_t a, int32_t b) {
  return wrap(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

inline int32_t month_count(int32_t years) { return wrap(12U * static_cast<uint32_t>(years)); }

// The balance at the start of the month, cut to whole units after the
// month's interest, before the payment.
inline int32_t whole_after_interest(ext::value rate, int32_t balance) {
  const ext::value interest = ext::mul(rate, balance);
  return ext::to_int32(ext::add(interest, balance));
}

// One month at one balance, with what decides whether others share its
// arithmetic: the sign and binade (so the rounding grid) of the interest
// and of the grown value.
struct month_probe {
  ext::value grown;
  int32_t whole;
  uint16_t interest_class;
  uint16_t grown_class;
  double interest; // an estimate only
  bool grown_negative() const { return (grown_class & 0x8000U) != 0; }
};

inline month_probe probe(ext::value rate, int32_t balance) {
  const ext::value interest = ext::mul(rate, balance);
  const ext::value grown = ext::add(interest, balance);
  return {grown, ext::to_int32(grown), ext::sign_exponent(interest), ext::sign_exponent(grown),
          ext::to_double(interest)};
}

inline int32_t next_balance(ext::value rate, int32_t balance, int32_t payment) {
  return wrapping_sub(whole_after_interest(rate, balance), payment);
}

// NO at once when the first month's interest already reaches the payment.
inline bool fails_first_month(ext::value rate, const int32_t principal, const int32_t payment) {
  return ext::greater_equal(ext::mul(rate, principal), payment);
}

} // namespace loan
