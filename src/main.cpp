// loancheck: reads loan data sets from standard input and prints, for each,
// YES when the loan is paid off within its term and NO when it is not.
#include "repayment_verdict.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int32_t clamp_to_int32(long value) {
  if (value > INT32_MAX) {
    return INT32_MAX;
  }
  if (value < INT32_MIN) {
    return INT32_MIN;
  }
  return static_cast<int32_t>(value);
}

// Fields the read does not reach stay zero, which is what ends the run on
// unreadable input or end of input.
void read_loan_record(loan_record &record) {
  long principal = 0;
  long payment = 0;
  long years = 0;
  float rate = 0.0F;
  // NOLINTNEXTLINE(cert-err34-c): the count is deliberately not consulted.
  (void)std::scanf("%ld %ld %ld %f", &principal, &payment, &years, &rate);
  record.principal = clamp_to_int32(principal);
  record.payment = clamp_to_int32(payment);
  record.years = clamp_to_int32(years);
  record.annual_rate = rate;
}

bool is_end_marker(const loan_record &record) {
  return record.principal == 0 && record.payment == 0 && record.years == 0 &&
         record.annual_rate == 0.0F;
}

[[noreturn]] void fail(const char *what, int error) {
  std::fprintf(stderr, "loancheck: %s error: %s\n", what, std::strerror(error));
  std::exit(1);
}

} // namespace

int main() {
  for (;;) {
    loan_record record;
    errno = 0;
    read_loan_record(record);
    if (std::ferror(stdin) != 0) {
      fail("read", errno);
    }
    if (is_end_marker(record)) {
      break;
    }
    const bool yes = repayment_verdict(record) == verdict::yes;
    if (std::fputs(yes ? "YES\n" : "NO\n", stdout) == EOF) {
      fail("write", errno);
    }
  }
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    fail("write", errno);
  }
  return 0;
}
