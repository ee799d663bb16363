// The vector levels this build and processor have, for tests that run the
// same inputs through every one of them: the wider paths and their
// portable twins in one test binary.
#pragma once

#include "vector_level.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline std::vector<vectors::level> levels_here() {
  std::vector<vectors::level> out;
  for (const vectors::level l :
       {vectors::level::portable, vectors::level::sse2, vectors::level::avx2}) {
    if (l <= vectors::available()) {
      out.push_back(l);
    }
  }
  return out;
}

inline std::string level_name(const testing::TestParamInfo<vectors::level> &info) {
  switch (info.param) {
  case vectors::level::portable:
    return "portable";
  case vectors::level::sse2:
    return "sse2";
  case vectors::level::avx2:
    return "avx2";
  }
  return "unknown";
}

// A test run once for each level, with the code held to it.
class at_every_level : public testing::TestWithParam<vectors::level> {
protected:
  vectors::limited held_{GetParam()};
};

#define AT_EVERY_LEVEL(suite)                                                                      \
  INSTANTIATE_TEST_SUITE_P(levels, suite, testing::ValuesIn(levels_here()), level_name)
