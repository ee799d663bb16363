#include "command_line.h"

#include <string_view>

#ifndef LOANCHECK_VERSION
#define LOANCHECK_VERSION "unknown"
#endif

const char usage_text[] = "Usage: loancheck [--help] [--version] < LOANS\n"
                          "Read loans from standard input, four numbers each:\n"
                          "  principal  payment  years  rate\n"
                          "and print YES for each loan paid off within its term, NO otherwise.\n"
                          "The rate is yearly, in percent; a record of four zeros ends the input.\n"
                          "\n"
                          "  --help     print this help and exit\n"
                          "  --version  print the version and exit\n"
                          "\n"
                          "Exit status: 0 when all input was judged, 1 on a read or write error,\n"
                          "2 on unreadable input or a bad argument. See loancheck(1).\n";

const char version_text[] = "loancheck " LOANCHECK_VERSION "\n";

// Options act in order, as GNU tools do: the first --help or --version
// wins; "--" ends the options. Input never comes from a file operand, so
// every operand is refused rather than silently ignored.
command_choice choose_command(int argc, const char *const argv[]) {
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!options_ended && arg == "--") {
      options_ended = true;
    } else if (!options_ended && arg == "--help") {
      return {command::help, {}};
    } else if (!options_ended && arg == "--version") {
      return {command::version, {}};
    } else if (!options_ended && arg.size() > 1 && arg.front() == '-') {
      return {command::refuse, "unknown option '" + std::string(arg) + "'"};
    } else {
      return {command::refuse,
              "unexpected operand '" + std::string(arg) + "': loans are read from standard input"};
    }
  }
  return {command::run, {}};
}
