// Lanes of doubles worked on side by side, so that a formula is written
// once and instantiated for one double or for a vector register of two or
// four (GCC's vector extensions, which clang shares): the arithmetic
// operators and comparisons work lane by lane on any of them, and the few
// operations below fill what they lack.
//
// Each operation on a vector rounds every lane as the scalar operation
// rounds its one value, and the build turns off contraction into fused
// multiply-adds, so a formula gives each lane of a vector bit for bit what
// it gives that lane's values as doubles. Masks are the comparisons'
// results: a bool for one double, all ones or zero in each 64-bit lane of
// a vector.
//
// Everything here is inlined whatever the optimiser thinks: an instance
// over four lanes runs only inside a function compiled for AVX2 (avx2.h),
// and a copy of its own would be compiled without. So no call passes a
// four-lane register between code built with and without AVX, the only
// case the warnings on the vector calling convention (-Wpsabi) are about:
// they are silenced here and where formulas over lanes are written,
// arguments are taken by reference, as GCC notes those passed by value
// whatever the warning's setting, and bits are reinterpreted with
// __builtin_bit_cast: std::bit_cast is a function of its own, which the
// link-time optimiser warns about where the pragma no longer reaches.
#pragma once

#include "vector_level.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#ifdef LOANCHECK_AVX2
#include <immintrin.h>
#endif

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace loan::lanes {

using two = double __attribute__((vector_size(16)));
using four = double __attribute__((vector_size(32)));

template <class L> constexpr std::size_t width = sizeof(L) / sizeof(double);

template <class L> constexpr bool scalar = std::is_same_v<L, double>;

// Integers in the same lanes: 64 bits wide (the masks' width), 32 bits
// wide, and each 64-bit lane as two 32-bit halves.
template <class L> struct integers;
template <> struct integers<double> {
  using words = uint64_t;
  using ints = int32_t;
  using uints = uint32_t;
  using halves = uint32_t;
};
template <> struct integers<two> {
  using words = uint64_t __attribute__((vector_size(16)));
  using ints = int32_t __attribute__((vector_size(8)));
  using uints = uint32_t __attribute__((vector_size(8)));
  using halves = uint32_t __attribute__((vector_size(16)));
  using signed_halves = int32_t __attribute__((vector_size(16)));
};
template <> struct integers<four> {
  using words = uint64_t __attribute__((vector_size(32)));
  using ints = int32_t __attribute__((vector_size(16)));
  using uints = uint32_t __attribute__((vector_size(16)));
  using halves = uint32_t __attribute__((vector_size(32)));
  using signed_halves = int32_t __attribute__((vector_size(32)));
};

template <class L> using words = typename integers<L>::words;

// The comparisons' result: a bool, or a mask of 64-bit lanes.
template <class L> using mask = decltype(L{} < L{});

template <class L> [[gnu::always_inline]] inline L splat(double x) {
  if constexpr (scalar<L>) {
    return x;
  } else {
    L v{};
    for (std::size_t i = 0; i < width<L>; ++i) {
      v[i] = x;
    }
    return v;
  }
}

template <class L> [[gnu::always_inline]] inline L load(const double *from) {
  L v;
  std::memcpy(&v, from, sizeof v);
  return v;
}

// 32-bit integers, each exactly as a double.
template <class L> [[gnu::always_inline]] inline L from_ints(const int32_t *from) {
  if constexpr (scalar<L>) {
    return *from;
  } else {
    typename integers<L>::ints v;
    std::memcpy(&v, from, sizeof v);
    return __builtin_convertvector(v, L);
  }
}

// The same for unsigned ones: shifted into the signed range and back, as
// vector units convert only signed integers.
template <class L> [[gnu::always_inline]] inline L from_uints(const uint32_t *from) {
  if constexpr (scalar<L>) {
    return *from;
  } else {
    typename integers<L>::uints v;
    std::memcpy(&v, from, sizeof v);
    const auto shifted = __builtin_bit_cast(typename integers<L>::ints, v ^ 0x80000000U);
    return __builtin_convertvector(shifted, L) + 0x1p31;
  }
}

// Lanes holding whole numbers in the 32-bit range, as 32-bit integers.
template <class L> [[gnu::always_inline]] inline void to_ints(const L &v, int32_t *to) {
  if constexpr (scalar<L>) {
    *to = static_cast<int32_t>(v);
  } else {
    const auto ints = __builtin_convertvector(v, typename integers<L>::ints);
    std::memcpy(to, &ints, sizeof ints);
  }
}

// A 32-bit count in each lane whose bits are read from the top down, one
// a step, as masks: held twice, once in each half of the lane, since
// vector units shift 32-bit halves arithmetically but not whole 64-bit
// lanes, which spreads a half's top bit over it. Shift left to move on.
template <class L> using counts = typename integers<L>::halves;

template <class L> [[gnu::always_inline]] inline counts<L> counts_of(const uint32_t *from) {
  if constexpr (scalar<L>) {
    return *from;
  } else {
    typename integers<L>::uints v;
    std::memcpy(&v, from, sizeof v);
    const auto wide = __builtin_convertvector(v, words<L>);
    return __builtin_bit_cast(counts<L>, wide | wide << 32);
  }
}

// Whether each count's top bit is set, as a mask. The top bit of the
// whole lane is that of its upper half: AVX2 compares 64-bit lanes, and
// its blend reads their top bits alone, so four lanes are compared as
// they are; SSE2 compares only halves, so two have the bit spread.
template <class L> [[gnu::always_inline]] inline auto top_bits(const counts<L> &c) {
  if constexpr (scalar<L>) {
    return (c >> 31) != 0;
  } else if constexpr (width<L> == 4) {
    using mask = decltype(L{} < L{});
    return __builtin_bit_cast(mask, c) < 0;
  } else {
    using mask = decltype(L{} < L{});
    return __builtin_bit_cast(mask,
                              __builtin_bit_cast(typename integers<L>::signed_halves, c) >> 31);
  }
}

// std::abs lane by lane: the sign bit cleared.
template <class L> [[gnu::always_inline]] inline L magnitude(const L &x) {
  if constexpr (scalar<L>) {
    return std::abs(x);
  } else {
    return __builtin_bit_cast(L, __builtin_bit_cast(words<L>, x) & 0x7FFFFFFFFFFFFFFFU);
  }
}

// a where the mask is set, else b. Two lanes are picked bit by bit: SSE2
// has no blend, and GCC would pick them one at a time by branches.
template <class M, class L>
[[gnu::always_inline]] inline L select(const M &mask, const L &a, const L &b) {
  if constexpr (width<L> == 2) {
    const auto set = __builtin_bit_cast(words<L>, mask);
    return __builtin_bit_cast(L, (__builtin_bit_cast(words<L>, a) & set) |
                                     (__builtin_bit_cast(words<L>, b) & ~set));
  } else {
    return mask ? a : b;
  }
}

// std::max(a, b) and std::min(a, b) lane by lane. Where either is NaN
// the comparison fails: larger gives a, smaller gives b. double_month's
// watch passes what it kept as a and the month's value as b, and its
// argument rests on that order: a NaN month is taken by smaller and
// leaves larger's record as it was (double_month.h).
template <class L> [[gnu::always_inline]] inline L larger(const L &a, const L &b) {
  return select(a < b, b, a);
}

template <class L> [[gnu::always_inline]] inline L smaller(const L &a, const L &b) {
  return select(a < b, a, b);
}

// std::trunc and std::nearbyint lane by lane, into `out`. Only for one double, and for four
// in AVX2 code: SSE2 has no rounding of its own to give two. The one for
// four is compiled for AVX2, so a formula over lanes cannot have it
// inlined whatever the optimiser thinks (its own copy is not AVX2 code):
// an AVX2 function calling such a formula is flattened, which inlines the
// whole tree of calls into it; and it takes and gives its lanes by
// reference, as no code without AVX passes them by value. (Clang holds
// AVX2 code to the same: it calls formulas over lanes only with
// references or pointers, never with lanes by value either way.)
[[gnu::always_inline]] inline void toward_zero(const double &x, double &out) {
  out = std::trunc(x);
}

[[gnu::always_inline]] inline void to_nearest(const double &x, double &out) {
  out = std::nearbyint(x);
}

#ifdef LOANCHECK_AVX2
AVX2 inline void toward_zero(const four &x, four &out) {
  out = _mm256_round_pd(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}

AVX2 inline void to_nearest(const four &x, four &out) {
  out = _mm256_round_pd(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}
#endif

template <class L> [[gnu::always_inline]] inline double get(const L &v, std::size_t i) {
  if constexpr (scalar<L>) {
    return v;
  } else {
    return v[i];
  }
}

template <class L> [[gnu::always_inline]] inline void set(L &v, std::size_t i, double x) {
  if constexpr (scalar<L>) {
    v = x;
  } else {
    v[i] = x;
  }
}

// A mask of one lane is a bool, or an int where masks were combined with &.
template <class M> [[gnu::always_inline]] inline bool is_set(const M &mask, std::size_t i) {
  if constexpr (std::is_integral_v<M>) {
    return mask != 0;
  } else {
    return mask[i] != 0;
  }
}

template <class M> [[gnu::always_inline]] inline bool all(const M &mask) {
  if constexpr (std::is_integral_v<M>) {
    return mask != 0;
  } else {
    bool every = true;
    for (std::size_t i = 0; i < sizeof mask / sizeof mask[0]; ++i) {
      every &= mask[i] != 0;
    }
    return every;
  }
}

} // namespace loan::lanes

#pragma GCC diagnostic pop
