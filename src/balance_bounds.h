// Verdicts that follow from bounds on the balance alone, without stepping
// through the months.
#pragma once

#include <cstdint>
#include <span>

namespace loan {

enum class bound_verdict { yes, no, unknown };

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
