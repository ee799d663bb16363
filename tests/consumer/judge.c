/* A C program built against the installed library: reads records as the
 * program's generated test files write them, one "%d %d %d %a" line each,
 * judges them in one call and prints YES or NO for each. With --version,
 * prints the library's version, which must be the header's. They are
 * judged again on every processor, so that the threads library is linked
 * too, and must be judged the same. */
#include <loancheck.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv) {
  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    /* The installed header names the installed library's version. */
    char header[40];
    snprintf(header, sizeof header, "%d.%d.%d", LOANCHECK_VERSION_MAJOR, LOANCHECK_VERSION_MINOR,
             LOANCHECK_VERSION_PATCH);
    if (strcmp(header, LOANCHECK_VERSION_STRING) != 0 || strcmp(header, loancheck_version()) != 0) {
      fprintf(stderr, "judge: header %s (%s), library %s\n", header, LOANCHECK_VERSION_STRING,
              loancheck_version());
      return 1;
    }
    return puts(loancheck_version()) < 0;
  }
  size_t count = 0;
  size_t room = 1024;
  struct loancheck_record *records = malloc(room * sizeof *records);
  struct loancheck_record r;
  while (records != NULL &&
         scanf("%d %d %d %f", &r.principal, &r.payment, &r.years, &r.annual_rate) == 4) {
    if (count == room) {
      room *= 2;
      struct loancheck_record *more = realloc(records, room * sizeof *records);
      if (more == NULL) {
        free(records);
        records = NULL;
        break;
      }
      records = more;
    }
    records[count++] = r;
  }
  unsigned char *yes = malloc(count + 1);
  unsigned char *shared = malloc(count + 1);
  if (records == NULL || yes == NULL || shared == NULL) {
    fputs("judge: out of memory\n", stderr);
    return 1;
  }
  loancheck_judge(records, count, yes);
  loancheck_judge_threads(records, count, shared, 0);
  if (memcmp(yes, shared, count) != 0) {
    fputs("judge: loancheck_judge_threads differs from loancheck_judge\n", stderr);
    return 1;
  }
  for (size_t i = 0; i < count; ++i) {
    puts(yes[i] ? "YES" : "NO");
  }
  free(records);
  free(yes);
  free(shared);
  return fflush(stdout) != 0;
}
