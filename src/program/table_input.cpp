#include "table_input.h"

#include "csv_reader.h"
#include "file_source.h"
#include "filter.h"
#include "gathered_write.h"

#include <array>
#include <string_view>
#include <sys/uio.h>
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

} // namespace

table_outcome read_table(int fd, judging_pool &pool, int out, columns shown) {
  table_taker taker(pool, out, shown);
  const csv_outcome got = read_csv(file_source(fd), taker);
  switch (got.end) {
  case csv_end::done:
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
