// Writes seeded loan data sets, one per line, for whole-program timing:
//   make_loans KIND COUNT SEED
// KIND names one of the shared generators (tests/support/record_generators.h):
// everyday, boundary, instalment (a loan book: payments within 3 units of
// the instalment, terms of 5 to 30 years), hostile, long (terms of up to 2^31 months), wrapping
// (the same terms with small rates and payments near the 32-bit limits, so
// that the balance wraps around month after month) or small_rates (the
// same terms with rates of 0.001 to 3 % a year, either sign, and payments
// that carry the balance around the 32-bit range) or lapping (the same
// terms with monthly rates of 2^-26 to 2^-18 and payments near j/k of 2^32,
// so that the balance laps the range in near-rational steps) or
// lapping_terms (such records with terms of 4,096 to 2 million months).
#include "record_generators.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct kind {
  const char *name;
  loan_record (*make)(gen::engine &);
};

constexpr kind kinds[] = {
    {"everyday", gen::everyday},
    {"boundary", gen::boundary},
    {"instalment", gen::instalment_book},
    {"hostile", gen::hostile},
    {"long", gen::long_term},
    {"wrapping", gen::wrapping},
    {"small_rates", gen::small_rates},
    {"lapping", gen::lapping},
    {"lapping_terms", gen::lapping_terms},
};

} // namespace

int main(int argc, char **argv) {
  const kind *chosen = nullptr;
  for (const kind &k : kinds) {
    if (argc == 4 && std::strcmp(argv[1], k.name) == 0) {
      chosen = &k;
    }
  }
  if (chosen == nullptr) {
    std::fprintf(stderr, "usage: make_loans KIND COUNT SEED, KIND one of:");
    for (const kind &k : kinds) {
      std::fprintf(stderr, " %s", k.name);
    }
    std::fprintf(stderr, "\n");
    return 2;
  }
  const long count = std::strtol(argv[2], nullptr, 10);
  gen::engine g(std::strtoull(argv[3], nullptr, 10));
  for (long i = 0; i < count;) {
    const loan_record r = chosen->make(g);
    // Four zeros would end the input early.
    if (is_end_marker(r)) {
      continue;
    }
    // Nine digits keep every binary32 rate exact through the reader.
    std::printf("%d %d %d %.9g\n", r.principal, r.payment, r.years,
                static_cast<double>(r.annual_rate));
    ++i;
  }
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}
