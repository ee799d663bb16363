// Writes seeded loan data sets, one per line, for whole-program timing:
//   make_loans KIND COUNT SEED
// KIND is everyday, boundary, hostile, long (terms of up to 2^31 months) or
// wrapping (the same terms with small rates and payments near the 32-bit
// limits, so that the balance wraps around month after month).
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
  const double size = std::pow(10.0, std::uniform_real_distribution<double>(-25.0, 1.0)(g));
  r.annual_rate = static_cast<float>(gen::uniform(g, 0, 1) == 0 ? size : -size);
  return r;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_loans everyday|boundary|hostile|long|wrapping COUNT SEED\n");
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
    } else {
      r = long_term(g);
    }
    std::printf("%d %d %d %.9g\n", r.principal, r.payment, r.years,
                static_cast<double>(r.annual_rate));
  }
  return 0;
}
