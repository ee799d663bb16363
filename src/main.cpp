// loancheck: reads loan data sets from standard input and prints, for each,
// YES when the loan is paid off within its term and NO when it is not.
#include "command_line.h"
#include "engine_door.h"
#include "file_source.h"
#include "floating_point_state.h"
#include "judging_thread.h"
#include "output_buffer.h"
#include "read_records.h"
#include "record_reader.h"
#include "stop_message.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>
#include <unistd.h>

namespace {

#ifdef LOANCHECK_REFERENCE
// The plain month-by-month loop behind the engine door, the yardstick for
// benchmarks.
constexpr loan::judged_by engine = loan::judged_by::plain_loop;
#else
// The same engine as the programs that link the library.
constexpr loan::judged_by engine = loan::judged_by::fast_engine;
#endif

// Exit statuses: the input read to its end or to the end marker; a read or
// write failed; unreadable input stopped the run, or an argument was bad.
constexpr int finished = 0;
constexpr int failed = 1;
constexpr int refused = 2;

int report(const char *what, int error) {
  std::fprintf(stderr, "loancheck: %s error: %s\n", what, std::strerror(error));
  return failed;
}

// --help and --version write to standard output; a refused argument gets
// one line on standard error.
int obey(const command_choice &choice) {
  if (choice.what == command::refuse) {
    std::fprintf(stderr, "loancheck: %s. Try 'loancheck --help'.\n", choice.complaint.c_str());
    return refused;
  }
  const char *text = choice.what == command::help ? usage_text : version_text;
  output_buffer out(STDOUT_FILENO);
  int error = out.append(text);
  if (error == 0) {
    error = out.flush();
  }
  return error != 0 ? report("write", error) : finished;
}

// Every verdict handed over is written before anything is reported; a
// failed write is reported before any trouble with the input.
int filter(columns shown) {
  judging_thread judging(STDOUT_FILENO, engine, shown);
  record_reader reader(file_source(STDIN_FILENO));
  const read_outcome outcome = read_records(reader, judging);
  if (const int error = judging.finish(); error != 0) {
    return report("write", error);
  }
  // Reading stops at a failed write only once finish() has its error.
  assert(outcome.end != read_end::taker_failed);
  if (outcome.end == read_end::read_failed) {
    return report("read", reader.error());
  }
  if (outcome.end == read_end::unreadable) {
    std::fprintf(stderr, "loancheck: %s\n", stop_message(outcome.stop).c_str());
    return refused;
  }
  return finished;
}

} // namespace

int main(int argc, char *argv[]) {
  if (!floating_point_state_as_assumed()) {
    std::fputs("loancheck: the floating-point unit is not set as the arithmetic needs\n", stderr);
    return failed;
  }
  const command_choice choice = choose_command(argc, argv);
  if (choice.what != command::run) {
    return obey(choice);
  }
  return filter(choice.shown);
}
