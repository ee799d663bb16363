// The rules of one month and of the term, shared by every engine.
#pragma once

#include "balance_range.h"
#include "extended.h"
#include "loan_record.h"

#include <cstdint>

namespace loan {

// 32-bit two's-complement wrap-around without signed overflow.
inline int32_t wrap(uint32_t bits) { return static_cast<int32_t>(bits); }

inline int32_t wrapping_sub(int32_t a, int32_t b) {
  return wrap(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

inline int32_t month_count(int32_t years) { return wrap(12U * static_cast<uint32_t>(years)); }

// The balance at the start of the month, cut to whole units after the
// month's interest, before the payment.
//
// The lemma every jump over many months rests on. Write fl for rounding
// to the extended format and whole(b) = trunc(fl(b + fl(rate * b))) (where
// that leaves the 32-bit range the month gives INT32_MIN instead; callers
// keep such balances apart). Take an integer c and a set of balances on
// which the interest fl(rate * b) keeps one sign and one binade, so one
// rounding grid of spacing u1, and the grown value fl(b + fl(rate * b))
// keeps one sign and one binade, spacing u2, with both values below 2^63
// in size, so u1, u2 <= 1/2. Then whole(b) - c*b is monotone in b on the
// set.
//
// Proof. A value whose result lies in a given binade rounds to the
// nearest multiple of that binade's spacing, ties to the even multiple (a
// value just below the binade that rounds up to its lower edge does so on
// that grid too). Every integer is an even multiple of u1 and of u2, so
// adding one to a value moves it along the grid without changing how it
// rounds, ties included. Hence on the set
//
//   fl(b + fl(rate*b)) - c*b = round_u2(round_u1((1 + rate - c) * b)),
//
// a monotone function of b: each rounding is monotone and the argument is
// linear in b. The grown value's sign is fixed, so cutting it toward zero
// is floor or ceil, which commute with subtracting the integer c*b; so
// whole(b) - c*b is floor or ceil of the above, monotone too.
//
// Corollary. fl(rate * b) is monotone in b, and where its sign and binade
// are fixed so is the grown value (the case c = 0), so the balances on
// which either keeps a given sign and binade form an interval. Hence if
// two balances share the sign and binade of both values and the value of
// whole(b) - c*b, every balance between them does too: checking the two
// ends of a stretch checks all of it.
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

// The payoff rule: a balance of 0 or less is paid, off or over; anything
// above it is still owed.
inline bool paid_off(int32_t balance) { return balance <= 0; }

// The verdict on the balance after the last month: YES when it is paid.
inline verdict final_verdict(int32_t balance) {
  return paid_off(balance) ? verdict::yes : verdict::no;
}

} // namespace loan
