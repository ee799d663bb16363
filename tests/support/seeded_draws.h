// Draws from a seeded generator, mapped to ranges, the same on every
// standard library and processor: they are made from std::mt19937_64's
// output, whose sequence the C++ standard fixes, with integer arithmetic,
// correctly rounded double operations and exact functions only. No library
// distributions: their algorithms differ from library to library. Whatever
// is built on these draws keeps the rules:
// - no pow, exp or log, whose last bit differs from one maths library to
//   the next;
// - one draw per expression, unless ?:, && or || orders them: the operands
//   of + or of a call are evaluated in an order each compiler picks, and
//   GCC picks differently on x86-64 and aarch64.
#pragma once

#include <cassert>
#include <cstdint>
#include <random>

namespace gen {

using engine = std::mt19937_64;

// A draw below n, every value equally likely: a draw past the last whole
// multiple of n is drawn again.
inline uint64_t below(engine &g, uint64_t n) {
  assert(n != 0);
  const uint64_t excess = (UINT64_MAX % n + 1) % n; // 2^64 mod n
  for (;;) {
    const uint64_t x = g();
    if (x <= UINT64_MAX - excess) {
      return x % n;
    }
  }
}

// An integer in [low, high].
inline int32_t uniform(engine &g, int64_t low, int64_t high) {
  return static_cast<int32_t>(
      low + static_cast<int64_t>(below(g, static_cast<uint64_t>(high - low) + 1)));
}

inline bool coin(engine &g) { return (g() >> 63) != 0; }

// A double in [0, 1): the top 53 bits, scaled exactly.
inline double unit(engine &g) { return static_cast<double>(g() >> 11) * 0x1p-53; }

// A double in [low, high].
inline double uniform_real(engine &g, double low, double high) {
  return low + (high - low) * unit(g);
}

} // namespace gen
