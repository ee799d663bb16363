// The month-by-month reference written once over any arithmetic, so tests
// can run it on the x87, the integer extended code and plain floating
// types side by side; plus a seeded source of records that sit near the
// places where one rounding decides the verdict.
#pragma once

#include "month_step.h"
#include "repayment_verdict.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

namespace month_loop {

// Where a run ends: at once on the first-month rule, or with a balance.
struct outcome {
  bool fails_first_month = false;
  int32_t balance = 0;

  bool operator==(const outcome &) const = default;
  verdict answer() const { return fails_first_month || balance > 0 ? verdict::no : verdict::yes; }
};

// Ops provides value, monthly_rate, mul, add, greater_equal and to_int32
// with the meaning they have in ext.
template <class Ops> outcome simulate(const loan_record &record) {
  const typename Ops::value rate = Ops::monthly_rate(record.annual_rate);
  if (Ops::greater_equal(Ops::mul(rate, record.principal), record.payment)) {
    return {true, record.principal};
  }
  int32_t balance = record.principal;
  const int32_t months = loan::month_count(record.years);
  for (int32_t month = 0; month < months; ++month) {
    const typename Ops::value grown = Ops::add(Ops::mul(rate, balance), balance);
    balance = loan::wrapping_sub(Ops::to_int32(grown), record.payment);
  }
  return {false, balance};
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
    if (!(x > static_cast<T>(-2147483649.0) && x < static_cast<T>(2147483648.0))) {
      return INT32_MIN;
    }
    return static_cast<int32_t>(x);
  }
};

// Seeded and reproducible: raw generator output only, no library
// distributions, so every build makes the same records.
class record_source {
public:
  explicit record_source(uint64_t seed, int32_t max_years) : bits_(seed), max_years_(max_years) {}

  loan_record next() {
    loan_record r;
    r.annual_rate = rate();
    r.principal = principal();
    r.years = years();
    r.payment = payment(r);
    return r;
  }

private:
  std::mt19937_64 bits_;
  int32_t max_years_;

  uint64_t below(uint64_t n) { return bits_() % n; }

  int32_t signed_below(uint64_t n) {
    return static_cast<int32_t>(below(2 * n + 1)) - static_cast<int32_t>(n);
  }

  float rate() {
    switch (below(5)) {
    case 0: // a rate as people write it: 6.5, 12.25, 0.125
      return static_cast<float>(static_cast<double>(below(30000)) /
                                std::pow(10.0, static_cast<double>(below(4))));
    case 1:
      return static_cast<float>(1 + below(100));
    case 2: // any binary32 of moderate size
      return std::bit_cast<float>(static_cast<uint32_t>(0x3A000000U + below(0x0A000000U)));
    case 3: // anything at all, specials included
      return std::bit_cast<float>(static_cast<uint32_t>(bits_()));
    default: // a hair off a round rate
      return std::nextafter(static_cast<float>(1 + below(40)), below(2) == 0 ? 0.0F : 100.0F);
    }
  }

  int32_t principal() {
    switch (below(6)) {
    case 0:
      return static_cast<int32_t>(1 + below(1000));
    case 1:
      return static_cast<int32_t>(below(1000000));
    case 2: // whole multiples of 100 and 1200 make exact interest likely
      return static_cast<int32_t>(100 * below(20000)) * (below(2) == 0 ? 12 : 1);
    case 3:
      return static_cast<int32_t>(static_cast<uint32_t>(bits_()));
    case 4: // at the 32-bit limits
      return below(2) == 0 ? INT32_MAX - static_cast<int32_t>(below(100))
                           : INT32_MIN + static_cast<int32_t>(below(100));
    default:
      return -static_cast<int32_t>(below(100000));
    }
  }

  int32_t years() {
    if (below(20) == 0) {
      return signed_below(3);
    }
    return static_cast<int32_t>(below(static_cast<uint64_t>(max_years_) + 1));
  }

  // Near the first-month interest, near the annuity, or anywhere.
  int32_t payment(const loan_record &r) {
    const double monthly = static_cast<double>(r.annual_rate) / 1200.0;
    const double principal = r.principal;
    double target = 0.0;
    switch (below(4)) {
    case 0:
      target = principal * monthly;
      break;
    case 1: {
      const double months = 12.0 * r.years;
      target =
          months > 0 ? principal * monthly / (1.0 - std::pow(1.0 + monthly, -months)) : principal;
      break;
    }
    case 2:
      target = static_cast<double>(100 * below(1000));
      break;
    default:
      return static_cast<int32_t>(static_cast<uint32_t>(bits_()));
    }
    if (!(std::fabs(target) < 2.0e9)) {
      return static_cast<int32_t>(static_cast<uint32_t>(bits_()));
    }
    return static_cast<int32_t>(target) + signed_below(2);
  }
};

} // namespace month_loop
