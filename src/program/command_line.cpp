#include "command_line.h"

#include <string_view>

#ifndef LOANCHECK_VERSION
#define LOANCHECK_VERSION "unknown"
#endif

const char usage_text[] =
    "Usage: loancheck [--balance] [--payoff] [--help] [--version] < LOANS\n"
    "Read loans from standard input, four numbers each:\n"
    "  principal  payment  years  rate\n"
    "and print YES for each loan paid off within its term, NO otherwise.\n"
    "The rate is yearly, in percent; a record of four zeros ends the input.\n"
    "\n"
    "  --balance  after the verdict, the balance after the term's last month\n"
    "             (the principal when the term has no months)\n"
    "  --payoff   after the verdict (and the balance, if shown), the first month\n"
    "             after which the balance is 0 or below: 0 if the principal is,\n"
    "             '-' if never (months run to the term's end all the same)\n"
    "             Both show '-' when the first month's interest already reaches\n"
    "             the payment, and no month is run. The columns come in this\n"
    "             order whatever the order of the options.\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Exit status: 0 when all input was judged, 1 on a read or write error,\n"
    "2 on unreadable input or a bad argument. See loancheck(1).\n";

const char version_text[] = "loancheck " LOANCHECK_VERSION "\n";

// Options act in order, as GNU tools do: the first --help or --version
// wins; "--" ends the options. Input never comes from a file operand, so
// every operand is refused rather than silently ignored. The columns'
// options may come in any order and any number of times.
command_choice choose_command(int argc, const char *const argv[]) {
  bool options_ended = false;
  columns shown;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!options_ended && arg == "--") {
      options_ended = true;
    } else if (!options_ended && arg == "--balance") {
      shown.balance = true;
    } else if (!options_ended && arg == "--payoff") {
      shown.payoff = true;
    } else if (!options_ended && arg == "--help") {
      return {command::help, {}, {}};
    } else if (!options_ended && arg == "--version") {
      return {command::version, {}, {}};
    } else if (!options_ended && arg.size() > 1 && arg.front() == '-') {
      return {command::refuse, "unknown option '" + std::string(arg) + "'", {}};
    } else {
      return {command::refuse,
              "unexpected operand '" + std::string(arg) + "': loans are read from standard input",
              {}};
    }
  }
  return {command::run, {}, shown};
}
