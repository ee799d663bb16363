// loancheck: reads loan data sets from standard input and prints, for each,
// YES when the loan is paid off within its term and NO when it is not.
#include "available_cpus.h"
#include "chunked_file.h"
#include "command_line.h"
#include "filter.h"
#include "floating_point_state.h"
#include "output_buffer.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

#ifdef LOANCHECK_REFERENCE
// The plain month-by-month loop behind the engine door, the yardstick for
// benchmarks: on one judging thread unless asked for more.
constexpr loan::judged_by engine = loan::judged_by::plain_loop;
unsigned default_jobs() { return 1; }
#else
// The same engine as the programs that link the library, on every
// processor the process may use.
constexpr loan::judged_by engine = loan::judged_by::fast_engine;
unsigned default_jobs() { return loan::available_cpus(); }
#endif

int report(const std::string &message, int status) {
  std::fprintf(stderr, "loancheck: %s\n", message.c_str());
  return status;
}

// --help and --version write to standard output; a refused argument gets
// one line on standard error.
int obey(const command_choice &choice) {
  if (choice.what == command::refuse) {
    return report(choice.complaint + ". Try 'loancheck --help'.", exit_status::refused);
  }
  const char *text = choice.what == command::help ? usage_text : version_text;
  output_buffer out(STDOUT_FILENO);
  int error = out.append(text);
  if (error == 0) {
    error = out.flush();
  }
  return error != 0 ? report(error_message("write", error), exit_status::failed)
                    : exit_status::finished;
}

} // namespace

int main(int argc, char *argv[]) {
  if (!floating_point_state_as_assumed()) {
    std::fputs("loancheck: the floating-point unit is not set as the arithmetic needs\n", stderr);
    return exit_status::failed;
  }
  const command_choice choice = choose_command(argc, argv);
  if (choice.what != command::run) {
    return obey(choice);
  }
  filter_settings settings;
  settings.engine = engine;
  settings.shown = choice.shown;
  settings.layout = choice.layout;
  settings.table = choice.table;
  settings.jobs = choice.jobs != 0 ? choice.jobs : default_jobs();
  settings.chunk = file_chunk;
  settings.left_to_exit = true;
  const filter_result result = filter(settings);
  return result.message.empty() ? result.status : report(result.message, result.status);
}
