// Verdicts that follow from bounds on the balance alone, without stepping
// through the months.
#pragma once

#include <cstdint>
#include <span>

namespace loan {

enum class bound_verdict { yes, no, unknown };

// The rate estimates the bounds' argument covers (balance_bounds.cpp): it
// needs |rate| <= 1 and q = 1 + rate > 0; the lower end keeps q at least
// 1/2, clear of zero whatever the estimate's rounding. Other rates are
// left unknown.
constexpr double bounds_lowest_rate = -0.5;
constexpr double bounds_highest_rate = 1.0;

struct bound_query {
  double rate_estimate; // the monthly rate rounded to double
  int32_t principal;
  int32_t payment;
  uint32_t months;
};

bound_verdict verdict_from_bounds(const bound_query &query);

// The same for many queries, worked on side by side.
void verdicts_from_bounds(std::span<const bound_query> queries, std::span<bound_verdict> out);

} // namespace loan
