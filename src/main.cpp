// loancheck: reads loan data sets from standard input and prints, for each,
// YES when the loan is paid off within its term and NO when it is not.
#include "command_line.h"
#include "fast_verdict.h"
#include "output_buffer.h"
#include "record_reader.h"
#include "repayment_verdict.h"
#include "stop_message.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>
#include <unistd.h>

namespace {

// Records read but not yet answered. They are answered together, which
// lets the engine step several at once, and always before the reader waits
// for more input, so no answer waits for input it does not depend on.
class pending_records {
public:
  bool empty() const { return count_ == 0; }
  bool full() const { return count_ == records_.size(); }
  void add(const loan_record &record) { records_[count_++] = record; }
  int answer(output_buffer &out);

private:
  std::array<loan_record, 1024> records_;
  std::array<verdict, 1024> verdicts_;
  std::size_t count_ = 0;
};

int pending_records::answer(output_buffer &out) {
  const std::span<const loan_record> records(records_.data(), count_);
#ifdef LOANCHECK_REFERENCE
  // The plain month-by-month loop, the yardstick for benchmarks.
  std::transform(records.begin(), records.end(), verdicts_.begin(), loan::repayment_verdict);
#else
  loan::fast_verdicts(records, verdicts_);
#endif
  count_ = 0;
  static constexpr std::array<char, 4> yes{'Y', 'E', 'S', '\n'};
  static constexpr std::array<char, 4> no{'N', 'O', '\n', '\0'};
  for (const verdict v : std::span(verdicts_).first(records.size())) {
    const bool paid = v == verdict::yes;
    if (const int error = out.append_four(paid ? yes : no, paid ? 4 : 3); error != 0) {
      return error;
    }
  }
  return 0;
}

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

// Answers what is pending and writes out all there is: 0, or the errno of
// a failed write.
int answer_all(pending_records &pending, output_buffer &out) {
  const int error = pending.answer(out);
  return error != 0 ? error : out.flush();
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

// Reads records, judges them in batches and writes the verdicts, until the
// input ends, the end marker, or text that cannot be read.
int filter() {
  output_buffer out(STDOUT_FILENO);
  pending_records pending;
  record_reader reader(read_standard_input);
  for (;;) {
    loan_record record;
    // Nothing unanswered waits while the reader waits for input, so each
    // line typed at a terminal is answered at once.
    const pulls may = pending.empty() && out.empty() ? pulls::allowed : pulls::held;
    const read_status status = reader.read(record, may);
    if (status != read_status::record) {
      if (const int error = answer_all(pending, out); error != 0) {
        return report("write", error);
      }
      if (status == read_status::failed) {
        return report("read", reader.error());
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
        pending.add(record);
      }
      if (const int error = answer_all(pending, out); error != 0) {
        return report("write", error);
      }
      std::fprintf(stderr, "loancheck: %s\n", stop_message(stop).c_str());
      return refused;
    }
    if (is_end_marker(record)) {
      break;
    }
    pending.add(record);
    if (pending.full()) {
      if (const int error = pending.answer(out); error != 0) {
        return report("write", error);
      }
    }
  }
  const int error = answer_all(pending, out);
  return error != 0 ? report("write", error) : finished;
}

} // namespace

int main(int argc, char *argv[]) {
  if (const command_choice choice = choose_command(argc, argv); choice.what != command::run) {
    return obey(choice);
  }
  return filter();
}
