// The program's arguments: --help and --version, nothing else.
#pragma once

#include <string>

enum class command { run, help, version, refuse };

struct command_choice {
  command what = command::run;
  std::string complaint; // for refuse: what was wrong, without the program's name
};

command_choice choose_command(int argc, const char *const argv[]);

extern const char usage_text[];
extern const char version_text[];
