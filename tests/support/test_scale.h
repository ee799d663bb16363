// How much a test run tries: the one setting every test reads, from the
// environment so that it passes through ctest.
//   LOANCHECK_LONG_TESTS=1   an hours-long run: each generated-case count
//                            times its long factor, and the tests that only
//                            such a run can afford.
//   LOANCHECK_QUICK_TESTS=1  a twentieth of each count, plus one, for builds
//                            where each case costs many times more
//                            (sanitizers, emulated processors, the integer
//                            extended arithmetic).
// LOANCHECK_LONG_TESTS=1 wins when both are set. Any other value is unset.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace test_scale {

inline bool flag(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

inline bool long_tests() { return flag("LOANCHECK_LONG_TESTS"); }

// How many generated cases to compare where a default run compares `usual`.
inline uint64_t count(uint64_t usual, uint64_t long_factor = 100) {
  if (long_tests()) {
    return usual * long_factor;
  }
  if (flag("LOANCHECK_QUICK_TESTS")) {
    return usual / 20 + 1;
  }
  return usual;
}

} // namespace test_scale
