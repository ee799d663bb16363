/* loancheck: whether loans are paid off within their term, judged by the
 * same exact engine as the loancheck program, from C or C++.
 *
 * Every call is reentrant and may run on any number of threads at once:
 * the library keeps no state between calls. Whatever floating-point state
 * the caller left (x87 precision and rounding, SSE rounding, flush to zero,
 * unmasked exceptions), each call judges under the state its arithmetic
 * needs and gives the caller's back, flags included, before it returns.
 * No C++ exception leaves the library. */
#ifndef LOANCHECK_H
#define LOANCHECK_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define LOANCHECK_API
#else
#define LOANCHECK_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One loan: the amount lent, the monthly payment, the term in years and
 * the yearly rate in percent, as the program reads them from a line. */
struct loancheck_record {
  int32_t principal;
  int32_t payment;
  int32_t years;
  float annual_rate;
};

/* yes[i] = 1 for YES, 0 for NO, for each of the count records. Both arrays
 * hold count elements; either may be null when count is 0. */
LOANCHECK_API void loancheck_judge(const struct loancheck_record *records, size_t count,
                                   unsigned char *yes);

/* The library's version, "MAJOR.MINOR.PATCH", as the program's --version
 * says it. */
LOANCHECK_API const char *loancheck_version(void);

#ifdef __cplusplus
}
#endif

#endif
