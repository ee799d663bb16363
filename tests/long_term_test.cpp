// The fast engine on terms far too long for the plain loop in a test run,
// against verdicts the plain loop computed once.
#include "fast_verdict.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(long_terms, match_verdicts_of_the_plain_loop) {
  std::ifstream file(LONG_TERMS_FILE);
  ASSERT_TRUE(file) << "cannot open " << LONG_TERMS_FILE;
  int count = 0;
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    std::istringstream fields(line);
    loan_record r;
    std::string rate;
    std::string expected;
    fields >> r.principal >> r.payment >> r.years >> rate >> expected;
    r.annual_rate = std::strtof(rate.c_str(), nullptr);
    const char *actual = loan::fast_verdict(r) == verdict::yes ? "YES" : "NO";
    EXPECT_EQ(actual, expected) << line;
    ++count;
  }
  EXPECT_GT(count, 20);
}

} // namespace
