// The month-by-month reference written once over any arithmetic, so tests
// can run it on the x87, the integer extended code and plain floating
// types side by side, and step the months the long-term engine jumps over.
#pragma once

#include "balance_range.h"
#include "explanation.h"
#include "loan_record.h"
#include "month_step.h"

#include <cstdint>

namespace month_loop {

// Where a run ends: at once on the first-month rule, or with a balance.
struct outcome {
  bool fails_first_month = false;
  int32_t balance = 0;

  bool operator==(const outcome &) const = default;
  verdict answer() const { return fails_first_month ? verdict::no : loan::final_verdict(balance); }
};

// Ops provides value, monthly_rate, mul, add, greater_equal and to_int32
// with the meaning they have in ext. These are the program's own.
struct extended_ops {
  using value = ext::value;
  static value monthly_rate(float annual_rate) { return ext::monthly_rate(annual_rate); }
  static value mul(value rate, int32_t n) { return ext::mul(rate, n); }
  static value add(value x, int32_t n) { return ext::add(x, n); }
  static bool greater_equal(value x, int32_t n) { return ext::greater_equal(x, n); }
  static int32_t to_int32(value x) { return ext::to_int32(x); }
};

// The balance after `months` months, stepped one at a time: what every jump
// of the long-term engine is checked against.
template <class Ops = extended_ops>
int32_t stepped(typename Ops::value rate, int32_t balance, int32_t payment, uint64_t months) {
  for (uint64_t month = 0; month < months; ++month) {
    const typename Ops::value grown = Ops::add(Ops::mul(rate, balance), balance);
    balance = loan::wrapping_sub(Ops::to_int32(grown), payment);
  }
  return balance;
}

// The balance after `months` months and the first month (from 1) after
// which it is paid: 0 when `balance` is already, never_paid when no month
// gets there. What the long-term engine's payoff search is checked
// against.
struct balance_and_payoff {
  int32_t balance;
  int32_t payoff;
};

inline balance_and_payoff stepped_with_payoff(ext::value rate, int32_t balance, int32_t payment,
                                              uint64_t months) {
  int32_t payoff = loan::payoff_before_months(balance);
  for (uint64_t month = 0; month < months; ++month) {
    balance = loan::next_balance(rate, balance, payment);
    if (payoff == loan::never_paid && loan::paid_off(balance)) {
      payoff = static_cast<int32_t>(month + 1);
    }
  }
  return {balance, payoff};
}

template <class Ops> outcome simulate(const loan_record &record) {
  const typename Ops::value rate = Ops::monthly_rate(record.annual_rate);
  if (Ops::greater_equal(Ops::mul(rate, record.principal), record.payment)) {
    return {true, record.principal};
  }
  const int32_t months = loan::month_count(record.years);
  return {false, stepped<Ops>(rate, record.principal, record.payment,
                              months > 0 ? static_cast<uint64_t>(months) : 0)};
}

// The obvious arithmetic on a floating type T, rounded to T after each
// operation.
template <class T> struct plain_ops {
  using value = T;
  static T monthly_rate(float annual_rate) {
    const T per_year = static_cast<T>(annual_rate) / static_cast<T>(100);
    return per_year / static_cast<T>(12);
  }
  static T mul(T rate, int32_t n) { return rate * static_cast<T>(n); }
  static T add(T x, int32_t n) { return static_cast<T>(n) + x; }
  static bool greater_equal(T x, int32_t n) { return x >= static_cast<T>(n); }
  static int32_t to_int32(T x) {
    if (!(x > static_cast<T>(loan::cut_below) && x < static_cast<T>(loan::cut_above))) {
      return INT32_MIN;
    }
    return static_cast<int32_t>(x);
  }
};

} // namespace month_loop
