// make_records COUNT SEED MAX_YEARS: prints COUNT generated loan records in
// loancheck's input form, so builds on different processors can be fed the
// same file and their answers compared.
#include "record_generators.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fputs("usage: make_records COUNT SEED MAX_YEARS\n", stderr);
    return 2;
  }
  const unsigned long long count = std::strtoull(argv[1], nullptr, 10);
  const auto seed = static_cast<uint64_t>(std::strtoull(argv[2], nullptr, 10));
  const auto max_years = static_cast<int32_t>(std::strtol(argv[3], nullptr, 10));
  gen::engine g(seed);
  for (unsigned long long i = 0; i < count;) {
    const loan_record r = gen::rounding_edges(g, max_years);
    // Four zeros would end the input early.
    if (is_end_marker(r)) {
      continue;
    }
    // Hexadecimal keeps every binary32 rate exact through scanf.
    std::printf("%d %d %d %a\n", r.principal, r.payment, r.years,
                static_cast<double>(r.annual_rate));
    ++i;
  }
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}
