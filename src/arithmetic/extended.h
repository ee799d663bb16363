// Extended-format arithmetic used by the verdict: the x87 80-bit format
// (64-bit significand, 15-bit exponent), round to nearest, ties to even,
// after every single operation. The x87 does it where it exists; elsewhere
// (or with LOANCHECK_SOFT_EXTENDED) integer code gives the same bits.
#pragma once

#include <cfloat>

#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384 && !defined(LOANCHECK_SOFT_EXTENDED)
#include "x87_extended.h"
namespace ext::backend {
using namespace x87;
}
#else
#include "soft_extended.h"
namespace ext::backend {
using namespace soft;
}
#endif

namespace ext {

using backend::add;
using backend::greater_equal;
using backend::is_zero;
using backend::monthly_rate;
using backend::mul;
using backend::scaled_by_2_64;
using backend::sign_exponent;
using backend::to_double;
using backend::to_int32;
using backend::value;

} // namespace ext
