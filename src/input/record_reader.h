// Reads loan records from a stream of bytes exactly as the C library reads
// them with "%ld %ld %ld %f", the integers then cut to 32 bits.
#pragma once

#include "loan_record.h"
#include "number_text.h"
#include "record_batch.h"
#include "record_layout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

// What one pull from a byte source gave: a count of bytes, none at the end
// of the input, or none and an errno value.
struct read_result {
  std::size_t count = 0;
  int error = 0;
};

// Where and why a read stopped short of a whole record.
struct read_stop {
  int fields = 0;           // fields filled, 0 to 3; the next one is the one missing
  bool input_ended = false; // the input ended there, rather than text that does not fit
  std::uint64_t line = 0;   // of the text found, or at the end, of the record's start
  std::uint64_t column = 0;
  // One record per line: the fields of the line at `line` when it has not
  // four, the end of the line or input being what stopped the record or
  // what did not follow it; 0 for any other stop.
  std::uint64_t line_fields = 0;
  // The bytes found, from the field's start up to white space: at most
  // text_limit, one more than a message shows, so it can tell a cut.
  std::string text;
  static constexpr std::size_t text_limit = 25;
};

// A place in the input: its offset, the line ends before it, and the
// offset just past the last of them (where its line starts).
struct text_position {
  std::uint64_t offset = 0;
  std::uint64_t line_ends = 0;
  std::uint64_t line_start = 0;
};

using byte_source = std::function<read_result(unsigned char *buffer, std::size_t size)>;

// Whether a read may pull more bytes from the source, which may block (at
// a terminal, until the next line is typed).
enum class pulls { allowed, held };

// What a read gave: a record (whole, or cut short as fields_read() says);
// nothing, because it would have had to pull while pulls were held; or
// nothing more, because a pull failed (error() says why).
enum class read_status { record, held, failed };

class record_reader {
public:
  static constexpr std::size_t buffer_size = std::size_t{256} * 1024;

  // The source's first byte is the input's at `start`, which places the
  // stops the reader reports: a reader may take over from another. One
  // record per line, `start` is a line's start or just past a record that
  // ends its line.
  explicit record_reader(byte_source source, text_position start = {},
                         record_layout layout = record_layout::free);

  // Fields from the first one that does not match on stay zero. With pulls
  // held, a record that needs more bytes than are in hand is left unread,
  // to be read again with pulls allowed, so the caller can hand on what it
  // has made so far before the reader may wait for input.
  read_status read(loan_record &record, pulls may = pulls::allowed);

  // Whole records of the usual form, as read() reads them, from the bytes
  // in hand into `batch` from record `from` on: up to the first record
  // that is not of that form, up to the first end marker (included), or
  // `most` records, at most to the batch's end. Never pulls. Returns how
  // many it read; read() takes up after them. A record's rate may be left
  // pending, for batch.finish() to round before the record is used; the
  // end marker's never is.
  std::size_t read_usual_records(record_batch &batch, std::size_t from,
                                 std::size_t most = record_batch::capacity);

  // The errno of the failed pull, after which the input counts as ended.
  int error() const { return error_; }

  // Bytes taken from the input so far.
  std::uint64_t consumed() const { return taken_before_ + position_; }

  // Where the reader stands: just past the bytes consumed.
  text_position position();

  // How many fields the last read filled: 4 for a whole record.
  int fields_read() const { return fields_read_; }

  // Whether the last read stopped at a line that does not hold one
  // record, one record per line: its four fields may all have been read.
  bool line_refused() const { return line_fields_ != 0; }

  record_layout layout() const { return layout_; }

  // Why the last read filled fewer than four fields. Reads no more input.
  read_stop stop();

private:
  static constexpr int end_of_input = -1;

  int peek() {
    if (position_ < length_) {
      return buffer_[position_];
    }
    return refill();
  }
  void advance() { ++position_; }
  int refill();
  void keep_dropped_bytes();
  std::string text_from(std::uint64_t offset) const;
  void skip_space();
  void skip_blanks();
  void check_line_end();
  bool take_sign();
  bool read_usual(loan_record &record);
  bool read_integer(std::int32_t &field);
  bool read_real(float &field);
  bool read_plain_decimal(bool negative, float &field);
  bool read_word(number_text &number, float &field);
  bool match_letters(const char *letters);
  bool scan_number(number_text &number);
  void scan_exponent(number_text &number);

  byte_source source_;
  // Whether the reader takes AVX2 and SSE2: fixed when it is made, from
  // the vector level in use then (vector_level.h).
  bool avx2_;
  bool sse2_;
  record_layout layout_;
  // Within a record one per line, white space stops at a line end.
  bool within_line_ = false;
  std::uint64_t line_fields_ = 0;
  bool pulls_held_ = false;
  bool held_ = false;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  std::uint64_t taken_before_ = 0;
  bool ended_ = false;
  int error_ = 0;

  // Kept only to say where a read stopped: where the record and the field
  // being read began, line ends counted in whole buffers as they are
  // dropped, and the last bytes dropped, where a field may have begun.
  struct spot {
    std::uint64_t offset = 0;
    std::uint64_t line = 0;
    std::uint64_t column = 0;
  };
  void count_lines_to(std::uint64_t offset);
  void place(spot &at);
  int fields_read_ = 0;
  spot record_;
  spot field_;
  std::uint64_t counted_to_ = 0;
  std::uint64_t line_ends_ = 0;
  std::uint64_t line_start_ = 0;
  static constexpr std::size_t tail_size = 32;
  std::array<unsigned char, tail_size> tail_{};
  std::size_t tail_length_ = 0;
};
