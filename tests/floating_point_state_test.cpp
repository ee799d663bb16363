/*
 * On x86, changes the x87 control word and, with SSE2, MXCSR, to check that
 * floating_point_state_as_assumed notices and that assumed_floating_point_state undoes the change
 * for its scope. Both registers belong to the running thread, so each test saves them first and
 * writes them back before it ends.
 */
#include "floating_point_state.h"

#include <gtest/gtest.h>

#include <cstdint>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace {

#if defined(__x86_64__) || defined(__i386__)
std::uint16_t x87_control() {
  std::uint16_t word = 0;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}

void set_x87_control(std::uint16_t word) { __asm__ volatile("fldcw %0" : : "m"(word)); }

// Each change the arithmetic cannot work under is seen; the state is put
// back after each.
TEST(floating_point_state, a_changed_state_is_seen) {
  ASSERT_TRUE(floating_point_state_as_assumed());
  const std::uint16_t x87 = x87_control();
  const struct {
    std::uint16_t control;
    const char *why;
  } x87_cases[] = {
      {static_cast<std::uint16_t>((x87 & ~0x0300U) | 0x0200U), "53-bit precision"},
      {static_cast<std::uint16_t>(x87 & ~0x0300U), "24-bit precision"},
      {static_cast<std::uint16_t>(x87 | 0x0C00U), "rounding toward zero"},
      {static_cast<std::uint16_t>((x87 & ~0x0C00U) | 0x0800U), "rounding upward"},
  };
  for (const auto &c : x87_cases) {
    set_x87_control(c.control);
    // Kept in a bool so that the saved word is back before the expectation runs and formats any
    // message.
    const bool seen = !floating_point_state_as_assumed();
    set_x87_control(x87);
    EXPECT_TRUE(seen) << c.why;
  }
#if defined(__SSE2__)
  const unsigned sse = _mm_getcsr();
  for (const unsigned changed : {sse | 0x6000U, sse | 0x8000U, sse | 0x0040U}) {
    _mm_setcsr(changed);
    const bool seen = !floating_point_state_as_assumed();
    _mm_setcsr(sse);
    EXPECT_TRUE(seen) << std::hex << changed;
  }
#endif
  EXPECT_TRUE(floating_point_state_as_assumed());
}

// Under the guard the state is the assumed one whatever the caller set,
// and the caller's comes back after it.
TEST(floating_point_state, the_guard_sets_and_restores) {
  const std::uint16_t x87 = x87_control();
  // Clears precision and rounding together, then sets 0x0200 and 0x0800: 53-bit precision with
  // rounding upward, two fields for the guard to correct.
  const std::uint16_t odd = static_cast<std::uint16_t>((x87 & ~0x0F00U) | 0x0A00U);
  set_x87_control(odd);
#if defined(__SSE2__)
  const unsigned sse = _mm_getcsr();
  _mm_setcsr(sse | 0x4000U | 0x8000U);
#endif
  bool inside = false;
  {
    const assumed_floating_point_state guard;
    inside = floating_point_state_as_assumed();
  }
  // Read after the inner block, once the guard's destructor has run.
  const std::uint16_t after = x87_control();
#if defined(__SSE2__)
  // 0xE040 joins 0x6000, 0x8000 and 0x0040, the bits changed in the test above; the sticky
  // exception flags stay out, since arithmetic may set them meanwhile.
  EXPECT_EQ(_mm_getcsr() & 0xE040U, (sse | 0x4000U | 0x8000U) & 0xE040U);
  _mm_setcsr(sse);
#endif
  set_x87_control(x87);
  EXPECT_TRUE(inside);
  EXPECT_EQ(after, odd);
}
#endif

} // namespace
