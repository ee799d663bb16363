// loancheck: reads loan data sets from standard input and prints, for each,
// YES when the loan is paid off within its term and NO when it is not.
#include "command_line.h"
#include "fast_verdict.h"
#include "output_buffer.h"
#include "record_reader.h"
#include "repayment_verdict.h"
#include "stop_message.h"
#include "verdict_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>
#include <unistd.h>

namespace {

#ifdef LOANCHECK_REFERENCE
// The plain month-by-month loop, the yardstick for benchmarks.
void judge_batch(std::span<const loan_record> records, std::span<verdict> out) {
  std::transform(records.begin(), records.end(), out.begin(), loan::repayment_verdict);
}
#else
void judge_batch(std::span<const loan_record> records, std::span<verdict> out) {
  loan::fast_verdicts(records, out);
}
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

// Reads records and hands them to the writer, which judges them and
// writes the verdicts, until the input ends, the end marker, or text that
// cannot be read.
int filter() {
  verdict_writer writer(STDOUT_FILENO, judge_batch);
  record_reader reader(read_standard_input);
  const auto write_failed = [&writer] { return report("write", writer.finish()); };
  for (;;) {
    // Usual records go straight into the writer's batch, as many at a time
    // as the bytes in hand hold.
    const std::span<loan_record> room = writer.room();
    if (const std::size_t got = reader.read_usual_records(room, writer.rate_room()); got != 0) {
      const bool marker = is_end_marker(room[got - 1]);
      if (!writer.added(marker ? got - 1 : got)) {
        return write_failed();
      }
      if (marker) {
        break;
      }
      continue;
    }
    loan_record record;
    // Nothing unanswered waits while the reader waits for input, so each
    // line typed at a terminal is answered at once.
    const pulls may = writer.idle() ? pulls::allowed : pulls::held;
    const read_status status = reader.read(record, may);
    if (status != read_status::record) {
      if (!writer.flush()) {
        return write_failed();
      }
      if (status == read_status::failed) {
        const int error = writer.finish();
        return error != 0 ? report("write", error) : report("read", reader.error());
      }
      continue;
    }
    if (reader.fields_read() < 4) {
      const read_stop stop = reader.stop();
      if (stop.fields == 0 && stop.input_ended) {
        break;
      }
      // The record cut short is still judged, as far as it was read.
      if (!is_end_marker(record)) {
        writer.add(record);
      }
      if (const int error = writer.finish(); error != 0) {
        return report("write", error);
      }
      std::fprintf(stderr, "loancheck: %s\n", stop_message(stop).c_str());
      return refused;
    }
    if (is_end_marker(record)) {
      break;
    }
    if (!writer.add(record)) {
      return write_failed();
    }
  }
  const int error = writer.finish();
  return error != 0 ? report("write", error) : finished;
}

} // namespace

int main(int argc, char *argv[]) {
  if (const command_choice choice = choose_command(argc, argv); choice.what != command::run) {
    return obey(choice);
  }
  return filter();
}
