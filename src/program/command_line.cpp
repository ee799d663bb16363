/*
 * Turns the argument vector into one command_choice: run with settings, print help or the version,
 * or refuse with a complaint; nothing is printed here. choose_command walks the arguments once,
 * left to right, gathering settings in locals, and returns from inside the loop at the first
 * argument that settles the outcome. A count of jobs passes through jobs_value, which may move the
 * loop's index on, and then through jobs_of, which checks the number. The clash between --csv and
 * --lines is looked at after the walk, so their order makes no difference.
 */
#include "command_line.h"

#include "loancheck.h"

#include <charconv>
#include <optional>
#include <string_view>

// The extern declaration in the header gives this const array external linkage; without it, a
// const at namespace scope would be visible in this source alone.
const char usage_text[] =
    "Usage: loancheck [--csv | --lines] [--balance] [--payoff] [-j N] [--help] [--version] < "
    "LOANS\n"
    "Read loans from standard input, four numbers each:\n"
    "  principal  payment  years  rate\n"
    "and print YES for each loan paid off within its term, NO otherwise.\n"
    "The rate is yearly, in percent; a record of four zeros ends the input.\n"
    "\n"
    "  --csv      read a table (RFC 4180) whose header names the columns\n"
    "             principal, payment, years and rate (or annual_rate), in any\n"
    "             order and case, and write it back, each row as read with\n"
    "             the new last columns verdict (YES or NO), then balance and\n"
    "             payoff_month as asked; a row of four zeros is a loan\n"
    "  --balance  after the verdict, the balance after the term's last month\n"
    "             (the principal when the term has no months)\n"
    "  --payoff   after the verdict (and the balance, if shown), the first month\n"
    "             after which the balance is 0 or below: 0 if the principal is,\n"
    "             '-' if never (months run to the term's end all the same)\n"
    "             Both show '-' when the first month's interest already reaches\n"
    "             the payment, and no month is run. The columns come in this\n"
    "             order whatever the order of the options.\n"
    "  --lines    one record per line: a line with more or fewer than four\n"
    "             fields stops the run; blank lines are skipped\n"
    "  -j, --jobs N  read and judge on N threads: by default, or with 0, one\n"
    "             for each processor this process may run on. The output is\n"
    "             the same whatever N.\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Exit status: 0 when all input was judged, 1 on a read or write error,\n"
    "2 on unreadable input or a bad argument. See loancheck(1).\n";

const char version_text[] = "loancheck " LOANCHECK_VERSION_STRING "\n";

namespace {

// A count of jobs in decimal digits alone, up to most_jobs.
std::optional<unsigned> jobs_of(std::string_view text) {
  unsigned jobs = 0;
  const char *end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, jobs);
  // Each test catches a different input: "12x" stops short of the end, and 99999999999 is read to
  // its end but overflows a 32-bit unsigned, which only the error shows. Signs and spaces are not
  // taken for an unsigned, so "-1" and "+4" fail too. 4096 passes, 4097 does not.
  if (text.empty() || stop != end || error != std::errc() || jobs > most_jobs) {
    return std::nullopt;
  }
  return jobs;
}

// The value of -j or --jobs: in the same argument (-j4, --jobs=4) or the
// next one, whose index `i` then moves to.
std::optional<std::string_view> jobs_value(std::string_view arg, int argc, const char *const argv[],
                                           int &i) {
  // "--jobs=" with nothing after it gives an empty view, not nullopt, so it is refused as an
  // invalid count rather than a missing one.
  if (arg.starts_with("--jobs=")) {
    return arg.substr(7);
  }
  // A bare "-j" must fall through to the next argument, hence the size test.
  if (arg.starts_with("-j") && arg.size() > 2) {
    return arg.substr(2);
  }
  if (i + 1 >= argc) {
    return std::nullopt;
  }
  // The next argument is taken whatever it looks like: "-j --help" gives "--help" as the count,
  // which jobs_of then refuses. Moving the index keeps the loop from reading the value again as an
  // operand.
  return std::string_view(argv[++i]);
}

bool is_jobs_option(std::string_view arg) {
  return arg == "--jobs" || arg.starts_with("--jobs=") || arg.starts_with("-j");
}

} // namespace

// Options act in order, as GNU tools do: the first --help or --version
// wins; "--" ends the options. Input never comes from a file operand, so
// every operand is refused rather than silently ignored. The columns'
// options may come in any order and any number of times.
command_choice choose_command(int argc, const char *const argv[]) {
  bool options_ended = false;
  columns shown;
  bool table = false;
  unsigned jobs = 0;
  record_layout layout = record_layout::free;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A second "--" fails this test and is refused as an operand.
    if (!options_ended && arg == "--") {
      options_ended = true;
    } else if (!options_ended && arg == "--balance") {
      shown.balance = true;
    } else if (!options_ended && arg == "--payoff") {
      shown.payoff = true;
    } else if (!options_ended && arg == "--lines") {
      layout = record_layout::one_per_line;
    } else if (!options_ended && arg == "--csv") {
      table = true;
    } else if (!options_ended && is_jobs_option(arg)) {
      const std::optional<std::string_view> value = jobs_value(arg, argc, argv, i);
      if (!value) {
        return {command::refuse, "option '" + std::string(arg) + "' needs a count of jobs", {}, 0};
      }
      const std::optional<unsigned> count = jobs_of(*value);
      if (!count) {
        return {command::refuse,
                "invalid count of jobs '" + std::string(*value) + "': give 0 to " +
                    std::to_string(most_jobs),
                {},
                0};
      }
      // The last count given wins; 0 is passed on as it is.
      jobs = *count;
    } else if (!options_ended && arg == "--help") {
      return {command::help, {}, {}, 0};
    } else if (!options_ended && arg == "--version") {
      return {command::version, {}, {}, 0};
    } else if (!options_ended && arg.size() > 1 && arg.front() == '-') {
      // A lone "-" is left to the operand branch, and the size test also keeps front() off an
      // empty argument.
      return {command::refuse, "unknown option '" + std::string(arg) + "'", {}, 0};
    } else {
      return {command::refuse,
              "unexpected operand '" + std::string(arg) + "': loans are read from standard input",
              {},
              0};
    }
  }
  // Being after the loop, this lets "--csv --lines --help" still give the help.
  if (table && layout != record_layout::free) {
    return {command::refuse, "options '--csv' and '--lines' do not go together", {}, 0};
  }
  return {command::run, {}, shown, jobs, layout, table};
}
