// One number alone in a table's field, read by the plain format's rules:
// the integers as "%ld" reads them and cut to 32 bits, the rate rounded
// once to the nearest binary32 from its text. The common short forms are
// read at once with the reader's own digit code (digits.h); anything else
// goes through a record reader (record_reader.h), so each rule keeps its
// one home there.
#pragma once

#include "loan_record.h"
#include "record_batch.h"
#include "record_reader.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>

class field_number {
public:
  // Bytes readable past a field's end for the short forms: their reading
  // looks at 16 bytes at once.
  static constexpr std::size_t slack = 16;
  // The longest text taken for one number, blanks and quotes included.
  static constexpr std::size_t longest = 1024;

  field_number();

  // Sets field `index` (0 principal, 1 payment, 2 years, 3 rate) of
  // `record` from `text`, trimmed of white space (as the plain format
  // counts it) and of one pair of quotes around it, with `slack` bytes
  // readable after it. A short decimal rate is left in `rate`, pending,
  // for record_batch::finish to round off the reading thread, as the
  // plain format's batches leave theirs. False, with the record
  // unchanged, unless the trimmed text is exactly one number.
  bool read(std::span<const unsigned char> text, int index, loan_record &record,
            pending_rate &rate);

private:
  bool read_by_reader(std::span<const unsigned char> token, int index, loan_record &record);

  // The text the reader reads next: the token as field `index` of a
  // record whose other fields are zeros.
  std::string pending_;
  std::uint64_t given_ = 0;
  // Made when first needed: most tables never need it.
  std::unique_ptr<record_reader> reader_;
  bool sse2_;
};

// The field's text with white space and one pair of quotes around it
// taken off, then white space again: what must be one number.
std::span<const unsigned char> trimmed_field(std::span<const unsigned char> text);
