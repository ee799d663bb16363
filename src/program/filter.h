// The program's run: records from one file descriptor, their answers to
// another, on the judging pool; the exit status and what to say on
// standard error, which the caller writes.
#pragma once

#include "command_line.h"
#include "engine_door.h"

#include <cstddef>
#include <string>

// Exit statuses: the input read to its end or to the end marker; a read or
// write failed; unreadable input stopped the run, or an argument was bad.
namespace exit_status {
constexpr int finished = 0;
constexpr int failed = 1;
constexpr int refused = 2;
} // namespace exit_status

struct filter_settings {
  int in = 0;
  int out = 1;
  loan::judged_by engine = loan::judged_by::fast_engine;
  columns shown;
  bool table = false; // the input is a table (--csv)
  unsigned jobs = 1;  // judging threads, at least 1
  record_layout layout = record_layout::free;
  // A regular file is read in chunks of this many bytes, on the workers,
  // when there are two of them or more.
  std::size_t chunk = 0;
  // Whether the judging threads are left to the process's exit, which
  // ends them all at once, rather than ended one by one: for a program
  // that exits when the filter is done.
  bool left_to_exit = false;
};

struct filter_result {
  int status = exit_status::finished;
  std::string message; // empty, or one line without the program's name
};

filter_result filter(const filter_settings &settings);

// "what error: strerror(error)", as the program reports a failed call.
std::string error_message(const char *what, int error);
