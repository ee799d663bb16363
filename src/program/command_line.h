// The program's arguments: --help and --version, the columns that
// --balance and --payoff add after each verdict, one record per line
// with --lines, and the judging threads of -j/--jobs.
#pragma once

#include "record_layout.h"

#include <string>

enum class command { run, help, version, refuse };

// Columns written after each verdict, always in this order.
struct columns {
  bool balance = false;
  bool payoff = false;
  constexpr bool any() const { return balance || payoff; }
};

// The most judging threads asked for that are taken.
constexpr unsigned most_jobs = 4096;

struct command_choice {
  command what = command::run;
  std::string complaint; // for refuse: what was wrong, without the program's name
  columns shown;         // for run
  unsigned jobs = 0;     // for run: judging threads, 0 for one per processor available
  record_layout layout = record_layout::free; // for run
  bool table = false;                         // for run: the input is a table (--csv)
};

command_choice choose_command(int argc, const char *const argv[]);

extern const char usage_text[];
extern const char version_text[];
