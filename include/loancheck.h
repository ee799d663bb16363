/* loancheck: whether loans are paid off within their term, judged by the
 * same exact engine as the loancheck program, from C or C++.
 *
 * Every call is reentrant and may run on any number of threads at once:
 * the library keeps no state between calls. Whatever floating-point state
 * the caller left (x87 precision and rounding, SSE rounding, flush to zero,
 * unmasked exceptions), each call judges under the state its arithmetic
 * needs and gives the caller's back, flags included, before it returns.
 * No C++ exception leaves the library. Only the _threads calls start
 * threads, as many as their caller asks for at most, and join them all
 * before they return. */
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

/* What lies behind a verdict: what --balance and --payoff print. The
 * months run on after the loan is paid off, so a loan paid off early can
 * still end NO. The Python module's explain() gives the same four fields
 * with the same values. */
struct loancheck_explanation {
  /* 1 for YES, 0 for NO, as loancheck_judge gives. */
  unsigned char yes;
  /* 1 when the first month's interest already reached the payment: the
   * verdict is NO at once and no month ran, so balance is 0 and
   * payoff_month is LOANCHECK_NEVER_PAID, neither of them meaning
   * anything. The program prints "NO - -". */
  unsigned char first_month_decided;
  /* The balance after the term's last month, whose sign the verdict
   * judges; the principal when the term has no month. */
  int32_t balance;
  /* The first month (from 1) after which the balance was 0 or less; 0 when
   * the principal already was; LOANCHECK_NEVER_PAID when it never was
   * within the term, where the program prints "-". */
  int32_t payoff_month;
};

#define LOANCHECK_NEVER_PAID (-1)

/* out[i] explains the verdict on records[i], for each of the count
 * records. Both arrays hold count elements; either may be null when count
 * is 0. Slower than loancheck_judge: every month is accounted for. */
LOANCHECK_API void loancheck_explain(const struct loancheck_record *records, size_t count,
                                     struct loancheck_explanation *out);

/* As loancheck_judge and loancheck_explain, with the same answers, byte
 * for byte, on at most `threads` threads, the calling thread one of them:
 * 0 asks for as many as the processors the process may run on, 1 for the
 * calling thread alone. A batch too small to share starts no thread. The
 * threads are the call's own, started in it and all joined before it
 * returns; when one cannot be started the others do its share. */
LOANCHECK_API void loancheck_judge_threads(const struct loancheck_record *records, size_t count,
                                           unsigned char *yes, unsigned threads);
LOANCHECK_API void loancheck_explain_threads(const struct loancheck_record *records, size_t count,
                                             struct loancheck_explanation *out, unsigned threads);

/* The library's version, "MAJOR.MINOR.PATCH", as the program's --version
 * says it. */
LOANCHECK_API const char *loancheck_version(void);

#ifdef __cplusplus
}
#endif

#endif
