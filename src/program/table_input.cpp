#include "table_input.h"

#include "chunked_file.h"
#include "chunked_table.h"
#include "csv_reader.h"
#include "file_chunks.h"
#include "file_source.h"
#include "filter.h"
#include "gathered_write.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace {

// The header's new columns, in the order the answers' columns come.
std::string new_columns(columns shown) {
  std::string names = ",verdict";
  if (shown.balance) {
    names += ",balance";
  }
  if (shown.payoff) {
    names += ",payoff_month";
  }
  return names;
}

class table_taker : public csv_taker {
public:
  table_taker(judging_pool &pool, int out, columns shown)
      : pool_(pool), out_(out), new_columns_(new_columns(shown)) {}

  int error() const { return error_; }

  bool header(std::span<const unsigned char> bytes, bool crlf) override {
    const std::string_view end = crlf ? "\r\n" : "\n";
    std::array<iovec, 3> parts{{{const_cast<unsigned char *>(bytes.data()), bytes.size()},
                                {new_columns_.data(), new_columns_.size()},
                                {const_cast<char *>(end.data()), end.size()}}};
    streamed_ = false;
    return write(parts);
  }

  bool row(const loan_record &record, const pending_rate &rate,
           std::span<const unsigned char> bytes, bool crlf) override {
    streamed_ = false;
    return pool_.add_row(record, rate, bytes, crlf);
  }

  // Everything before the row goes out first; then its bytes, directly.
  bool piece(std::span<const unsigned char> bytes) override {
    if (!streamed_) {
      if (const int error = pool_.drain(); error != 0) {
        return false;
      }
      streamed_ = true;
    }
    std::array<iovec, 1> part{{{const_cast<unsigned char *>(bytes.data()), bytes.size()}}};
    return write(part);
  }

  bool flush() override { return pool_.flush(); }

private:
  bool write(std::span<iovec> parts) {
    error_ = write_gathered(out_, parts);
    return error_ == 0;
  }

  judging_pool &pool_;
  const int out_;
  std::string new_columns_;
  bool streamed_ = false;
  int error_ = 0;
};

// How reading ended, as a filter ends.
table_outcome outcome_of(const csv_outcome &got, const table_taker &taker) {
  switch (got.end) {
  case csv_end::done:
  case csv_end::paused:
  case csv_end::cut:
    return {exit_status::finished, {}};
  case csv_end::taker_failed:
    // The pool's own failed write is reported by the caller.
    return {exit_status::failed, taker.error() != 0 ? error_message("write", taker.error()) : ""};
  case csv_end::read_failed:
    return {exit_status::failed, error_message("read", got.error)};
  case csv_end::unreadable:
    break;
  }
  return {exit_status::refused, got.message};
}

// A regular file with two chunks or more to read past the header is read
// on the workers (chunked_table.h), one reader in order taking over
// wherever they cannot go on, for a stretch that grows each time they
// stop again soon, as chunked_file.cpp does for records.
table_outcome read_table_file(int fd, std::uint64_t start, std::uint64_t size, judging_pool &pool,
                              table_taker &taker) {
  reader_stretch stretch(size, table_chunk);
  csv_reader header(file_from(fd, start), taker);
  csv_outcome got = header.read(table_chunk);
  if (got.end != csv_end::paused) {
    return outcome_of(got, taker);
  }
  const table_layout layout = header.layout();
  table_place at = header.place();
  for (;;) {
    if (stretch.for_workers(at.offset)) {
      if (!pool.flush()) {
        return outcome_of({csv_end::taker_failed, 0, {}}, taker);
      }
      const table_stretch ended =
          read_table_stretch(fd, start, size, table_chunk, layout, at, pool);
      if (ended.file_ended) {
        return {exit_status::finished, {}};
      }
      stretch.handed_on(at.offset, ended.stop.offset);
      at = ended.stop;
    }
    csv_reader reader(file_from(fd, start + at.offset), taker, layout, at);
    got = reader.read(stretch.pause_at(at.offset));
    if (got.end != csv_end::paused) {
      return outcome_of(got, taker);
    }
    at = reader.place();
  }
}

} // namespace

table_outcome read_table(int fd, judging_pool &pool, int out, columns shown, bool in_chunks) {
  table_taker taker(pool, out, shown);
  struct stat status {};
  if (in_chunks && fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    const off_t here = lseek(fd, 0, SEEK_CUR);
    if (here >= 0 && status.st_size - here >= static_cast<off_t>(2 * table_chunk)) {
      return read_table_file(fd, static_cast<std::uint64_t>(here),
                             static_cast<std::uint64_t>(status.st_size - here), pool, taker);
    }
  }
  return outcome_of(read_csv(file_source(fd), taker), taker);
}
