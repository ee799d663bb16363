// Which vector instructions the reader and the engine use, decided here
// alone: the widest this build and processor have, or narrower where a
// test asks for it, so that one test binary can compare the wider paths
// with their portable twins on the same inputs.
#pragma once

#include <algorithm>
#include <atomic>

#if defined(__x86_64__) && !defined(LOANCHECK_PORTABLE)
#define LOANCHECK_AVX2 1
// Compiled for AVX2 and the BMI bit instructions whatever the build's
// baseline; called only where avx2_usable(). Not FMA: every product and
// sum is rounded on its own.
#define AVX2 __attribute__((target("avx2,bmi,bmi2")))
#endif
#if defined(__SSE2__) && !defined(LOANCHECK_PORTABLE)
#define LOANCHECK_SSE2 1
#endif

namespace vectors {

// From the narrowest to the widest: each path of a wider level has a twin
// in every narrower one that gives the same results.
enum class level { portable, sse2, avx2 };

// The widest this build and processor have, asked once: AVX2 with BMI1
// and BMI2, else SSE2 (part of every x86-64), else none; none in a build
// with LOANCHECK_PORTABLE.
inline level available() {
  static const level widest = [] {
#ifdef LOANCHECK_AVX2
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi") != 0 &&
        __builtin_cpu_supports("bmi2") != 0) {
      return level::avx2;
    }
#endif
#ifdef LOANCHECK_SSE2
    return level::sse2;
#else
    return level::portable;
#endif
  }();
  return widest;
}

namespace detail {
inline std::atomic<level> widest_allowed{level::avx2};
} // namespace detail

// What the code takes from now on: what is available, no wider than the
// last limit() set.
inline level in_use() {
  return std::min(available(), detail::widest_allowed.load(std::memory_order_relaxed));
}

// For tests: the code takes no wider level than `widest` from now on,
// process-wide (a reader already made keeps the level it was made with).
// Gives the limit it replaces.
inline level limit(level widest) {
  return detail::widest_allowed.exchange(widest, std::memory_order_relaxed);
}

// Holds a limit for as long as it lives.
class limited {
public:
  explicit limited(level widest) : before_(limit(widest)) {}
  ~limited() { limit(before_); }
  limited(const limited &) = delete;
  limited &operator=(const limited &) = delete;

private:
  level before_;
};

} // namespace vectors

inline bool avx2_usable() { return vectors::in_use() == vectors::level::avx2; }
inline bool sse2_usable() { return vectors::in_use() >= vectors::level::sse2; }
