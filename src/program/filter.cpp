#include "filter.h"

#include "chunked_file.h"
#include "file_source.h"
#include "judging_pool.h"
#include "read_records.h"
#include "record_reader.h"
#include "stop_message.h"
#include "table_input.h"

#include <cassert>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A regular file with two chunks or more to read is read on the workers;
// anything else (a pipe, a terminal, a short file) by one reader, as it
// comes.
file_outcome read_input(const filter_settings &settings, judging_pool &pool) {
  struct stat status {};
  if (settings.jobs > 1 && settings.chunk != 0 && fstat(settings.in, &status) == 0 &&
      S_ISREG(status.st_mode)) {
    const off_t here = lseek(settings.in, 0, SEEK_CUR);
    if (here >= 0 && status.st_size - here >= static_cast<off_t>(2 * settings.chunk)) {
      return read_chunked_file(settings.in, static_cast<std::uint64_t>(here),
                               static_cast<std::uint64_t>(status.st_size), settings.chunk, pool,
                               settings.layout);
    }
  }
  record_reader reader(file_source(settings.in), {}, settings.layout);
  const read_outcome outcome = read_records(reader, pool);
  return {outcome, reader.error()};
}

// How reading ended; a failed write, which the pool reports, says nothing.
filter_result result_of(const file_outcome &got) {
  if (got.outcome.end == read_end::taker_failed) {
    return {exit_status::failed, {}};
  }
  if (got.outcome.end == read_end::read_failed) {
    return {exit_status::failed, error_message("read", got.error)};
  }
  if (got.outcome.end == read_end::unreadable) {
    return {exit_status::refused, stop_message(got.outcome.stop)};
  }
  return {exit_status::finished, {}};
}

filter_result read_any(const filter_settings &settings, judging_pool &pool) {
  if (settings.table) {
    table_outcome got =
        read_table(settings.in, pool, settings.out, settings.shown, settings.chunk != 0);
    return {got.status, std::move(got.message)};
  }
  return result_of(read_input(settings, pool));
}

} // namespace

std::string error_message(const char *what, int error) {
  return std::string(what) + " error: " + std::strerror(error);
}

// Every answer handed over is written before anything is reported; a
// failed write is reported before any trouble with the input.
filter_result filter(const filter_settings &settings) {
  auto made = std::make_unique<judging_pool>(settings.out, settings.engine, settings.shown,
                                             settings.jobs, settings.table);
  judging_pool &pool = *made;
  filter_result got = read_any(settings, pool);
  const int written = pool.write_out();
  if (settings.left_to_exit && pool.has_workers()) {
    // Its workers wait in it until the exit, which ends them: it is never
    // destroyed, and they alone hold it.
    static_cast<void>(made.release());
  } else {
    pool.end_workers();
  }
  if (const int error = written; error != 0) {
    return {exit_status::failed, error_message("write", error)};
  }
  // Reading stops at a failed write only once finish() has its error.
  assert(got.status != exit_status::failed || !got.message.empty());
  return got;
}
