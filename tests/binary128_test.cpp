// Why the integer extended code exists: binary128 (aarch64's long double)
// rounds to 113 bits and gets these records wrong, while the x87 verdicts
// must hold on every build.
#include "month_loop.h"
#include "repayment_verdict.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace {

struct known_record {
  const char *why;
  loan_record record;
  verdict x87;
};

constexpr known_record records[] = {
    // 5% / 1200 * -76080 is -317 exactly; the x87 lands just below -317,
    // binary128 on it, which stops the run at once.
    {"first month decided by the last bit", {-76080, -317, 3, 5.0F}, verdict::yes},
    // 46 - 46 * 2^-100 rounds back to 46 in 64 bits but not in 113, so
    // binary128 cuts one more unit every month.
    {"tiny negative rate", {46, 1, 3, -0x1.def2acp-100F}, verdict::no},
    // Interest 23744556 exactly; the x87 rounds it up to the payment.
    {"interest equal to the payment", {6679200, 23744556, 1, 4266.0F}, verdict::no},
};

#if LDBL_MANT_DIG == 113
using quad = long double;
#define LOANCHECK_HAVE_QUAD 1
#elif defined(__SIZEOF_FLOAT128__) && defined(__GNUC__) && !defined(__clang__)
__extension__ typedef __float128 quad;
#define LOANCHECK_HAVE_QUAD 1
#endif

TEST(binary128, reference_keeps_the_x87_verdicts) {
  for (const known_record &k : records) {
    EXPECT_EQ(loan::repayment_verdict(k.record), k.x87) << k.why;
  }
}

#ifdef LOANCHECK_HAVE_QUAD
TEST(binary128, plain_quad_arithmetic_flips_them) {
  for (const known_record &k : records) {
    EXPECT_NE(month_loop::simulate<month_loop::plain_ops<quad>>(k.record).answer(), k.x87) << k.why;
  }
}
#endif

} // namespace
