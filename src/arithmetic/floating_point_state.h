// Whether the processor's floating-point state is the one every result of
// the verdict arithmetic assumes: the x87 at 64-bit precision, rounding to
// nearest (each extended result), and SSE rounding to nearest with
// subnormals kept (the doubles of the bounds and estimates). A process
// starts so on Linux; a caller of a library entry point may have changed
// it, so the check stands on its own.
#pragma once

#include <cfenv>
#include <cfloat>
#include <cstdint>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

inline bool floating_point_state_as_assumed() {
  bool fine = true;
#if LDBL_MANT_DIG == 64 && (defined(__x86_64__) || defined(__i386__))
  std::uint16_t control = 0;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  // Precision control (bits 8 and 9) 64 bits, rounding (10 and 11) to
  // nearest.
  fine = fine && (control & 0x0F00U) == 0x0300U;
#endif
#if defined(__SSE2__)
  // Rounding (bits 13 and 14) to nearest; neither flush to zero (bit 15)
  // nor denormals are zero (bit 6).
  fine = fine && (_mm_getcsr() & 0xE040U) == 0U;
#endif
  return fine;
}

// Sets the state the arithmetic assumes for as long as it lives, whatever
// the caller had, and puts the caller's back on the way out, exception
// flags and masks included: a library entry point judges under it. All
// exceptions are masked meanwhile, since not-a-number rates and months
// that overflow are part of the rules, not faults.
class assumed_floating_point_state {
public:
  assumed_floating_point_state() {
    std::fegetenv(&callers_);
#if LDBL_MANT_DIG == 64 && (defined(__x86_64__) || defined(__i386__))
    // Every exception masked, 64-bit precision, rounding to nearest.
    const std::uint16_t control = 0x037F;
    __asm__ volatile("fldcw %0" : : "m"(control));
#endif
#if defined(__SSE2__)
    // Every exception masked, rounding to nearest, subnormals kept.
    _mm_setcsr(0x1F80U);
#else
    std::fesetround(FE_TONEAREST);
#endif
  }
  ~assumed_floating_point_state() { std::fesetenv(&callers_); }
  assumed_floating_point_state(const assumed_floating_point_state &) = delete;
  assumed_floating_point_state &operator=(const assumed_floating_point_state &) = delete;

private:
  std::fenv_t callers_{};
};
