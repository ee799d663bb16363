// How many generated cases a test compares. LOANCHECK_LONG_TESTS=1 asks for
// an hours-long run; LOANCHECK_QUICK_TESTS=1 for a twentieth of the default,
// for builds where each case costs many times more (sanitizers, emulated
// processors, the integer extended arithmetic).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace test_scale {

inline bool flag(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

inline uint64_t count(uint64_t usual, uint64_t long_factor = 100) {
  if (flag("LOANCHECK_LONG_TESTS")) {
    return usual * long_factor;
  }
  if (flag("LOANCHECK_QUICK_TESTS")) {
    return usual / 20 + 1;
  }
  return usual;
}

} // namespace test_scale
