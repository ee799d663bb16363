/* Judges a few loans with the loancheck library and says what lies behind
 * each verdict. The fourth loan is paid off in month 72 of 360 and still
 * ends NO: the payments go on and carry the balance round the 32-bit
 * range.
 *
 * Build and run it against the installed library:
 *
 *     cc judge.c $(pkg-config --cflags --libs loancheck) -o judge && ./judge
 *
 * It prints:
 *
 *     117 10 1 12: YES (balance -1, paid off in month 12)
 *     118 10 1 12: NO (balance 1, never paid off)
 *     250000 1600 30 6.5: YES (balance -22454, paid off in month 347)
 *     300000000 5000000 30 6: NO (balance 2142483648, paid off in month 72)
 *     0 0 1 12: NO (decided by the first month, no month ran)
 */
#include <loancheck.h>

#include <inttypes.h>
#include <stdio.h>

static void print_explanation(const struct loancheck_explanation *why) {
  if (why->first_month_decided) {
    printf("decided by the first month, no month ran");
  } else if (why->payoff_month == LOANCHECK_NEVER_PAID) {
    printf("balance %" PRId32 ", never paid off", why->balance);
  } else {
    printf("balance %" PRId32 ", paid off in month %" PRId32, why->balance, why->payoff_month);
  }
}

int main(void) {
  const struct loancheck_record loans[] = {
      {117, 10, 1, 12.0f},      {118, 10, 1, 12.0f},
      {250000, 1600, 30, 6.5f}, {300000000, 5000000, 30, 6.0f},
      {0, 0, 1, 12.0f},
  };
  enum { count = sizeof loans / sizeof loans[0] };

  unsigned char yes[count];
  struct loancheck_explanation why[count];
  loancheck_judge(loans, count, yes);
  loancheck_explain(loans, count, why);

  for (size_t i = 0; i < count; ++i) {
    printf("%" PRId32 " %" PRId32 " %" PRId32 " %g: %s (", loans[i].principal, loans[i].payment,
           loans[i].years, (double)loans[i].annual_rate, yes[i] ? "YES" : "NO");
    print_explanation(&why[i]);
    puts(")");
  }
  return fflush(stdout) != 0;
}
