// Whether this build has the AVX2 paths, and whether this processor runs
// them: decided here alone for the reader and the bounds.
#pragma once

#if defined(__x86_64__) && !defined(LOANCHECK_PORTABLE)
#define LOANCHECK_AVX2 1
// Compiled for AVX2 and the BMI bit instructions whatever the build's
// baseline; called only where avx2_usable(). Not FMA: every product and
// sum is rounded on its own.
#define AVX2 __attribute__((target("avx2,bmi,bmi2")))
#endif

// Whether this processor has AVX2, BMI1 and BMI2, asked once; false on
// other machines, or in a build with LOANCHECK_PORTABLE.
inline bool avx2_usable() {
#ifdef LOANCHECK_AVX2
  static const bool usable = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi") != 0 &&
           __builtin_cpu_supports("bmi2") != 0;
  }();
  return usable;
#else
  return false;
#endif
}
