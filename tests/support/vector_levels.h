// The vector levels this build and processor have, for tests that run the
// same inputs through every one of them: the wider paths and their
// portable twins in one test binary.
#pragma once

#include "vector_level.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vector_levels {

// From the narrowest up to the widest available.
inline std::vector<vectors::level> here() {
  std::vector<vectors::level> out;
  for (const vectors::level l :
       {vectors::level::portable, vectors::level::sse2, vectors::level::avx2}) {
    if (l <= vectors::available()) {
      out.push_back(l);
    }
  }
  return out;
}

inline const char *name(vectors::level l) {
  switch (l) {
  case vectors::level::portable:
    return "portable";
  case vectors::level::sse2:
    return "sse2";
  case vectors::level::avx2:
    return "avx2";
  }
  return "unknown";
}

inline std::string test_name(const testing::TestParamInfo<vectors::level> &info) {
  return name(info.param);
}

} // namespace vector_levels

// A test run once for each level, with the code held to it.
class at_every_level : public testing::TestWithParam<vectors::level> {
protected:
  vectors::limited held_{GetParam()};
};

#define AT_EVERY_LEVEL(suite)                                                                      \
  INSTANTIATE_TEST_SUITE_P(levels, suite, testing::ValuesIn(vector_levels::here()),                \
                           vector_levels::test_name)
