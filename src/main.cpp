// loancheck: reads loan data sets from standard input and prints, for each,
// YES when the loan is paid off within its term and NO when it is not.
#include "output_buffer.h"
#include "record_reader.h"
#include "repayment_verdict.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

bool is_end_marker(const loan_record &record) {
  return record.principal == 0 && record.payment == 0 && record.years == 0 &&
         record.annual_rate == 0.0F;
}

[[noreturn]] void fail(const char *what, int error) {
  std::fprintf(stderr, "loancheck: %s error: %s\n", what, std::strerror(error));
  std::exit(1);
}

read_result read_standard_input(unsigned char *buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, size);
    if (got >= 0) {
      return {static_cast<std::size_t>(got), 0};
    }
    if (errno != EINTR) {
      return {0, errno};
    }
  }
}

void flush_or_fail(output_buffer &out) {
  if (const int error = out.flush(); error != 0) {
    fail("write", error);
  }
}

} // namespace

int main() {
  output_buffer out(STDOUT_FILENO);
  // Verdicts go out before the reader waits for input, so each line typed
  // at a terminal is answered at once.
  record_reader reader(read_standard_input, [&out] { flush_or_fail(out); });
  for (;;) {
    loan_record record;
    if (const int error = reader.read(record); error != 0) {
      flush_or_fail(out);
      fail("read", error);
    }
    if (is_end_marker(record)) {
      break;
    }
    const bool yes = repayment_verdict(record) == verdict::yes;
    if (const int error = out.append(yes ? "YES\n" : "NO\n"); error != 0) {
      fail("write", error);
    }
  }
  flush_or_fail(out);
  return 0;
}
