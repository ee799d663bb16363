// The vector levels (vector_level.h) this processor has, widest first, so
// that a test runs the same inputs through every twin of a path in one
// binary: the AVX2 paths, the SSE2 ones and the portable ones.
#pragma once

#include "vector_level.h"

#include <vector>

namespace vector_levels {

inline std::vector<vectors::level> here() {
  std::vector<vectors::level> levels;
  for (const vectors::level l :
       {vectors::level::avx2, vectors::level::sse2, vectors::level::portable}) {
    if (l <= vectors::available()) {
      levels.push_back(l);
    }
  }
  return levels;
}

inline const char *name(vectors::level l) {
  switch (l) {
  case vectors::level::avx2:
    return "AVX2";
  case vectors::level::sse2:
    return "SSE2";
  case vectors::level::portable:
    break;
  }
  return "portable";
}

} // namespace vector_levels
