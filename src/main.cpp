// loancheck: reads loan data sets from standard input and prints, for each,
// YES when the loan is paid off within its term and NO when it is not.
#include "command_line.h"
#include "engine_door.h"
#include "floating_point_state.h"
#include "judging_thread.h"
#include "output_buffer.h"
#include "record_reader.h"
#include "stop_message.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>
#include <unistd.h>
#include <utility>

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

read_result read_standard_input(unsigned char *buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, size);
    if (got >= 0) {
      return {static_cast<std::size_t>(got), 0};
    }
    if (errno != EINTR) {
      return {0, errno};
    }
  }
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

// How reading ended: at the input's end or the end marker, at a failed
// write or read, or at text that cannot be read (where, in `stop`).
enum class run_end { done, write_failed, read_failed, unreadable };

struct read_outcome {
  run_end end = run_end::done;
  read_stop stop;
};

// Reads records and hands them to the judging thread, which judges them
// and writes the verdicts, until the input ends, the end marker, a failed
// write or read, or text that cannot be read.
read_outcome read_records(record_reader &reader, judging_thread &judging) {
  for (;;) {
    // Usual records go straight into the judging thread's batch, as many
    // at a time as the bytes in hand hold.
    const std::span<loan_record> room = judging.room();
    if (const std::size_t got = reader.read_usual_records(room, judging.rate_room()); got != 0) {
      const bool marker = is_end_marker(room[got - 1]);
      if (!judging.added(marker ? got - 1 : got)) {
        return {run_end::write_failed, {}};
      }
      if (marker) {
        return {run_end::done, {}};
      }
      continue;
    }
    loan_record record;
    // Nothing unanswered waits while the reader waits for input, so each
    // line typed at a terminal is answered at once.
    const pulls may = judging.idle() ? pulls::allowed : pulls::held;
    const read_status status = reader.read(record, may);
    if (status != read_status::record) {
      if (!judging.flush()) {
        return {run_end::write_failed, {}};
      }
      if (status == read_status::failed) {
        return {run_end::read_failed, {}};
      }
      continue;
    }
    if (reader.fields_read() < 4) {
      read_stop stop = reader.stop();
      if (stop.fields == 0 && stop.input_ended) {
        return {run_end::done, {}};
      }
      // The record cut short is still judged, as far as it was read.
      if (!is_end_marker(record)) {
        judging.add(record);
      }
      return {run_end::unreadable, std::move(stop)};
    }
    if (is_end_marker(record)) {
      return {run_end::done, {}};
    }
    if (!judging.add(record)) {
      return {run_end::write_failed, {}};
    }
  }
}

// Every verdict handed over is written before anything is reported; a
// failed write is reported before any trouble with the input.
int filter(columns shown) {
  judging_thread judging(STDOUT_FILENO, engine, shown);
  record_reader reader(read_standard_input);
  const read_outcome outcome = read_records(reader, judging);
  if (const int error = judging.finish(); error != 0) {
    return report("write", error);
  }
  // Reading stops at a failed write only once finish() has its error.
  assert(outcome.end != run_end::write_failed);
  if (outcome.end == run_end::read_failed) {
    return report("read", reader.error());
  }
  if (outcome.end == run_end::unreadable) {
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
