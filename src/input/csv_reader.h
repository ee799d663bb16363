// Loan books kept as tables: RFC 4180 text whose header row names the
// columns principal, payment, years and rate (or annual_rate), in any
// order and letter case, among any others. Rows are read one after
// another from a stream of bytes, in constant memory however long a row
// or a field is, and handed on with their bytes as read, so that they can
// be written out again unchanged beside their verdicts.
//
// The quoting rule is that of quote parity: a comma or a line feed
// separates only outside quotes, and every double quote, wherever it
// stands, opens or closes them; "" inside quotes is thus a quote, and
// a row never starts inside quotes. A line end is a line feed, with the
// carriage return before it if any. A row without a line end at the
// input's end counts.
#pragma once

#include "field_number.h"
#include "loan_record.h"
#include "record_batch.h"
#include "record_reader.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

// What takes the header and the rows, in input order. Each call gives
// false once the taker has failed (for the program, a write).
class csv_taker {
public:
  virtual ~csv_taker() = default;
  // The header's bytes without its line end, and whether that end is
  // CRLF rather than LF.
  virtual bool header(std::span<const unsigned char> bytes, bool crlf) = 0;
  // A row's record, its rate still to be rounded if `rate` is pending
  // (record_batch.h), and its bytes, as header() has them.
  virtual bool row(const loan_record &record, const pending_rate &rate,
                   std::span<const unsigned char> bytes, bool crlf) = 0;
  // The first bytes of a header or row too long to hold, in order; the
  // rest comes with header() or row().
  virtual bool piece(std::span<const unsigned char> bytes) = 0;
  // Called before the reader waits for input: all taken goes out.
  virtual bool flush() = 0;
};

// How reading ended: at the input's end, at a failed taker or read (the
// errno in `error`), at text that cannot be read (what and where in
// `message`); or, for a reader asked to, paused before a row that starts
// at or past a place, or cut short where its bytes end inside a row.
enum class csv_end { done, taker_failed, read_failed, unreadable, paused, cut };

struct csv_outcome {
  csv_end end = csv_end::done;
  int error = 0;
  std::string message;
};

// The columns' names as the header gives them, in the records' field
// order, for the messages.
constexpr const char *csv_column_names[4] = {"principal", "payment", "years", "rate"};

// What the header says: how many columns a row has, where the four are
// (sorted by place) and their names as written.
struct table_layout {
  struct column_use {
    std::uint64_t index = 0;
    int field = 0;
  };
  std::uint64_t columns = 0;
  std::array<column_use, 4> uses{};
  std::array<std::string, 4> names{};
};

// A row's start: its offset in the input, the line ends before it, and
// whether the row before it ended with CRLF.
struct table_place {
  std::uint64_t offset = 0;
  std::uint64_t line_ends = 0;
  bool last_crlf = false;
};

class csv_reader {
public:
  static constexpr std::size_t buffer_size = std::size_t{256} * 1024;
  // Bytes a caller's buffer has writable past its text.
  static constexpr std::size_t slack = field_number::slack + 1;

  // The whole input from `source`, header first.
  csv_reader(byte_source source, csv_taker &taker);
  // The input from `source`, taking over at the row that starts at `at`.
  csv_reader(byte_source source, csv_taker &taker, const table_layout &layout, table_place at);
  // Only the rows in the caller's `size` bytes, which have `slack` bytes
  // writable after them and start at `at`; one cut short by their end is
  // left (csv_end::cut).
  csv_reader(unsigned char *bytes, std::size_t size, csv_taker &taker, const table_layout &layout,
             table_place at);
  csv_reader(const csv_reader &) = delete;
  csv_reader &operator=(const csv_reader &) = delete;

  // Reads to the end, the first fault, or the first row that starts at or
  // past `pause_at`, which is then left unread; the rows before a fault
  // are all taken, the faulty one is not.
  csv_outcome read(std::uint64_t pause_at = UINT64_MAX);
  // Where the row being read, or the next one, starts.
  table_place place() const { return {base_ + row_start_, line_ - 1, last_crlf_}; }
  // The header's findings, once it is read.
  const table_layout &layout() const { return layout_; }

private:
  bool scan();
  // The row at `p`, with `readable` bytes from there, read at once where
  // it has the usual form (usual_row.h): its line feed's place, or -1.
  int usual_row(const unsigned char *p, std::size_t readable, bool &crlf);
  bool end_usual_row(std::size_t at, bool crlf);
  bool end_field(std::size_t at);
  bool end_row(std::size_t end, bool crlf, std::size_t next);
  bool take_header(std::span<const unsigned char> bytes, bool crlf);
  bool name_column(std::span<const unsigned char> raw);
  bool collecting() const {
    return !header_done_ ||
           (next_use_ < layout_.uses.size() && layout_.uses[next_use_].index == field_);
  }
  bool collect(std::size_t from, std::size_t to);
  void start_row(std::size_t at);
  bool make_room();
  void pull();
  csv_outcome finish();
  bool stop(const std::string &what, const std::string &place = {});
  bool stop_at_field(int field, const std::string &what);
  bool stop_at_number(int field, std::span<const unsigned char> text, bool too_long);

  byte_source source_;
  csv_taker &taker_;
  std::unique_ptr<unsigned char[]> owned_;
  unsigned char *buffer_;
  std::uint64_t base_ = 0; // the input's offset of the buffer's first byte
  std::size_t length_ = 0;
  std::size_t pos_ = 0;
  std::uint64_t pause_at_ = UINT64_MAX;
  csv_outcome outcome_;

  // The header's findings: the places of the four columns as they come.
  table_layout layout_;
  std::array<std::optional<std::uint64_t>, 4> named_at_{};

  // The row being read: where it starts in the buffer, its first line;
  // the field being read, where it starts, and its bytes so far when they
  // no longer are in the buffer; the next of the four columns to come.
  std::size_t row_start_ = 0;
  std::uint64_t line_ = 1;
  std::uint64_t line_ends_ = 0;
  std::uint64_t field_ = 0;
  std::size_t field_start_ = 0;
  std::string collected_;
  std::size_t next_use_ = 0;
  loan_record record_;
  pending_rate rate_;
  field_number numbers_;

  const bool avx2_;
  const bool sse2_;
  // Whether the source's end is the input's, or only that of the bytes
  // this reader was given.
  const bool whole_input_;
  bool ended_ = false;
  bool header_done_ = false;
  bool streamed_ = false; // the row's first bytes have gone as pieces
  bool collected_too_long_ = false;
  bool in_quotes_ = false;
  bool last_crlf_ = false;
};

// Reads the table from `source` to its end or the first fault.
csv_outcome read_csv(byte_source source, csv_taker &taker);
