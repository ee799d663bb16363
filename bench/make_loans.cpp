// Writes seeded loan data sets, one per line, for whole-program timing:
//   make_loans KIND COUNT SEED
// KIND is everyday, boundary, hostile, long (terms of up to 2^31 months),
// wrapping (the same terms with small rates and payments near the 32-bit
// limits, so that the balance wraps around month after month) or
// small_rates (the same terms with rates of 0.001 to 3 % a year, either
// sign, and payments that carry the balance around the 32-bit range about
// once a month, once in three months, or anywhere: the slowest kind).
#include "record_generators.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

loan_record long_term(gen::engine &g) {
  loan_record r = gen::hostile(g);
  r.years = gen::uniform(g, 100000000, 178956970);
  if (gen::uniform(g, 0, 1) == 0) {
    r.annual_rate = gen::uniform_rate(g, -20.0, 20.0);
    const double monthly = static_cast<double>(r.annual_rate) / 1200.0;
    r.payment = gen::clamp_payment(monthly * r.principal + gen::uniform(g, -100, 100));
  }
  return r;
}

loan_record wrapping(gen::engine &g) {
  loan_record r;
  r.principal = gen::any_int(g);
  r.payment = gen::uniform(g, 0, 1) == 0 ? INT32_MAX - gen::uniform(g, 0, 100000000)
                                         : INT32_MIN + gen::uniform(g, 0, 100000000);
  if (gen::uniform(g, 0, 3) == 0) {
    r.payment = gen::any_int(g);
  }
  r.years = gen::uniform(g, 178956000, 178956970);
  r.annual_rate = gen::either_sign_rate(g, -25.0, 1.0);
  return r;
}

loan_record small_rates(gen::engine &g) {
  loan_record r;
  r.principal = gen::any_int(g);
  const int kind = gen::uniform(g, 0, 4);
  const int32_t near = kind < 2 ? INT32_MAX : 1431655765; // 2^31 - 1, 2^32 / 3
  const int32_t payment = near - gen::uniform(g, 0, 100000000);
  r.payment = kind == 4 ? gen::any_int(g) : gen::uniform(g, 0, 1) == 0 ? payment : -payment;
  r.years = gen::uniform(g, 178956000, 178956970);
  r.annual_rate = gen::either_sign_rate(g, -3.0, 0.5);
  return r;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(
        stderr,
        "usage: make_loans everyday|boundary|hostile|long|wrapping|small_rates COUNT SEED\n");
    return 2;
  }
  const char *kind = argv[1];
  const long count = std::strtol(argv[2], nullptr, 10);
  gen::engine g(std::strtoull(argv[3], nullptr, 10));
  for (long i = 0; i < count; ++i) {
    loan_record r;
    if (std::strcmp(kind, "everyday") == 0) {
      r = gen::everyday(g);
    } else if (std::strcmp(kind, "boundary") == 0) {
      r = gen::boundary(g);
    } else if (std::strcmp(kind, "hostile") == 0) {
      r = gen::hostile(g);
    } else if (std::strcmp(kind, "wrapping") == 0) {
      r = wrapping(g);
    } else if (std::strcmp(kind, "small_rates") == 0) {
      r = small_rates(g);
    } else {
      r = long_term(g);
    }
    std::printf("%d %d %d %.9g\n", r.principal, r.payment, r.years,
                static_cast<double>(r.annual_rate));
  }
  return 0;
}
