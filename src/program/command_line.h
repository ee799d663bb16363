// The program's arguments: --help and --version, and the columns that
// --balance and --payoff add after each verdict.
#pragma once

#include <string>

enum class command { run, help, version, refuse };

// Columns written after each verdict, always in this order.
struct columns {
  bool balance = false;
  bool payoff = false;
  bool any() const { return balance || payoff; }
};

struct command_choice {
  command what = command::run;
  std::string complaint; // for refuse: what was wrong, without the program's name
  columns shown;         // for run
};

command_choice choose_command(int argc, const char *const argv[]);

extern const char usage_text[];
extern const char version_text[];
