// The month-by-month reference run with the program's own arithmetic (the
// x87 in the default build) and with the integer extended code on
// generated records: every first-month decision and every final balance
// must agree.
#include "month_loop.h"
#include "record_generators.h"
#include "repayment_verdict.h"
#include "soft_extended.h"
#include "test_scale.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ios>

namespace {

struct soft_ops {
  using value = soft::value;
  static value monthly_rate(float rate) { return soft::monthly_rate(rate); }
  static value mul(value x, int32_t n) { return soft::mul(x, n); }
  static value add(value x, int32_t n) { return soft::add(x, n); }
  static bool greater_equal(value x, int32_t n) { return soft::greater_equal(x, n); }
  static int32_t to_int32(value x) { return soft::to_int32(x); }
};

TEST(soft_verdict, agrees_with_x87_on_generated_records) {
  gen::engine g(2024);
  const uint64_t count = test_scale::count(2'000'000, 10);
  int failures = 0;
  for (uint64_t i = 0; i < count && failures < 10; ++i) {
    const loan_record r = gen::rounding_edges(g, 3);
    const month_loop::outcome hard = month_loop::simulate<month_loop::extended_ops>(r);
    const month_loop::outcome soft = month_loop::simulate<soft_ops>(r);
    // The reference as built (x87 or integer code) must give the same.
    if (hard != soft || loan::repayment_verdict(r) != hard.answer()) {
      ADD_FAILURE() << "record " << r.principal << ' ' << r.payment << ' ' << r.years << ' '
                    << std::hexfloat << r.annual_rate << " [" << std::hex
                    << std::bit_cast<uint32_t>(r.annual_rate) << std::dec << "]: x87 first month "
                    << hard.fails_first_month << " balance " << hard.balance
                    << ", soft first month " << soft.fails_first_month << " balance "
                    << soft.balance;
      ++failures;
    }
  }
  std::printf("compared %llu generated records, x87 against the integer code\n",
              static_cast<unsigned long long>(count));
}

} // namespace
