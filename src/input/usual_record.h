// The usual record read at once, two ways: with integer code anywhere,
// and with AVX2 and the BMI bit instructions where the processor has them.
// The second classifies a line's 32 bytes in one vector, finds the fields
// from the bits, and converts the three integers together, and the
// decimal's digits, with multiply-adds of whole vectors. The reader takes
// it where it can.
#pragma once

#include "loan_record.h"
#include "number_text.h"
#include "record_batch.h"
#include "record_layout.h"
#include "usual_shape.h"
#include "vector_level.h"

#include <cstddef>
#include <span>

// Bytes that must be readable from a record's start for either reading.
constexpr std::size_t usual_room = 128;

// Reads the usual record at `start` (at least usual_room bytes readable):
// its four fields each the whole of its run of bytes, all four with the
// white space after them in the first 64 bytes.
// Gives the record and the bytes it used; false, with neither touched,
// for anything else. With the same digit-run and conversion code as the
// reader's field-by-field paths (digits.h), the bytes classed with SSE2
// where `sse2`.
bool read_usual_portably(const unsigned char *start, loan_record &record, std::size_t &used,
                         bool sse2);

// Whether the usual record read from `start`, `used` bytes to its rate's
// end, makes up its line: no line end between its first field and its
// rate's end, and nothing but white space from there to a line end among
// the `size` bytes readable. The white space before it may hold line
// ends: the reader stands there only past a line checked to its end.
bool alone_on_its_line(const unsigned char *start, std::size_t used, std::size_t size);

#ifdef LOANCHECK_AVX2
// The same with AVX2, where avx2_usable(): the same records, values and bytes used. The
// record comes back by value, in registers, where a record written through
// a reference and read back at once by the caller stalls the load; `used`
// is 0 for a record not read.
loan_record read_usual_avx2(const unsigned char *start, std::size_t &used);

// Usual records one after another from `start`, as read_usual_avx2 reads
// them, into `records`: while at least usual_room of the `size` bytes are
// left, up to the first record that is not usual, up to the first end
// marker (included), or until `records` is full. Their rates, but for
// zeros, are left pending in `rates` (as long as `records`), for
// record_batch::finish to round. Gives how many, and the bytes they used.
// One per line, only records that make up their lines are read.
std::size_t read_usual_records_avx2(const unsigned char *start, std::size_t size,
                                    std::span<loan_record> records, std::span<pending_rate> rates,
                                    std::size_t &used, record_layout layout);
#endif

// Usual records one after another from `start`, of `size` bytes, into
// `batch` from record `from` on, as many as `most` and the batch's room
// allow, with AVX2 where `avx2` and else as read_usual_portably reads
// them: up to the first record that is not usual, the first end marker
// (included), or the last one with usual_room bytes readable; one per
// line, up to the first that does not make up its line. Gives how many,
// and the bytes they used.
std::size_t read_usual_run(const unsigned char *start, std::size_t size, record_batch &batch,
                           std::size_t from, std::size_t most, std::size_t &used, bool avx2,
                           bool sse2, record_layout layout = record_layout::free);
