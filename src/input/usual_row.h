// A table's row of the usual form read at once, where avx2_usable(): no
// quotes, its line feed within its first usual_row_longest + 1 bytes, as
// many fields as the header has, and the four columns bare numbers of
// the short forms field_number reads first: each integer 1 to 8 digits,
// the rate 1 to 15 bytes of digits with at most one point and at least
// one digit. Classes 64 bytes in two vectors, finds the fields from the
// bits, and converts the three integers together (digit_vectors.h). The
// reader takes it at each row's start where it can, and reads every
// other row field by field, which gives the same record and rate for
// these.
#pragma once

#include "loan_record.h"
#include "record_batch.h"
#include "vector_level.h"

#include <cstddef>

struct table_layout;

// Bytes that must be readable from a row's start.
constexpr std::size_t usual_row_room = 64;
// The last place the row's line feed may have: a look of 16 bytes from
// any field's start stays within the room.
constexpr int usual_row_longest = static_cast<int>(usual_row_room) - 16;

#ifdef LOANCHECK_AVX2
// The row at `start` read as field_number would read its four columns:
// the place of its line feed, whether CRLF ends it, the record's three
// integers (its rate left as it is) and the rate pending; -1, with
// nothing touched, for a row not of the usual form.
int read_usual_row_avx2(const unsigned char *start, const table_layout &layout, loan_record &record,
                        pending_rate &rate, bool &crlf);
#endif
