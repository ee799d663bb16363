// Records read from a source of bytes exactly as the program reads its
// input: the same reading loop, the end marker ends, and a record cut
// short by unreadable text or the input's end is kept, as the program
// answers it before it stops. The records go straight into four columns,
// and the bytes pass through a buffer of the reader's, never held whole.
#pragma once

#include "read_records.h"
#include "record_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>

struct malloc_freed {
  void operator()(void *memory) const { std::free(memory); }
};
// A column in malloc's memory, which whoever takes it frees with free().
template <class T> using malloc_column = std::unique_ptr<T[], malloc_freed>;

// The records' four columns, grown as they come with realloc, which glibc
// makes a remapping of pages once a column is large: growing copies
// nothing and never holds a column twice, so the columns take little more
// memory than their records.
class record_columns_grown {
public:
  void append(std::span<const loan_record> records);

  std::size_t count() const { return count_; }

  struct taken {
    malloc_column<std::int32_t> principal;
    malloc_column<std::int32_t> payment;
    malloc_column<std::int32_t> years;
    malloc_column<float> annual_rate;
    std::size_t count = 0;
  };
  // The columns, cut to their records; null when there is no record.
  // Leaves this empty.
  taken take();

private:
  void reserve(std::size_t wanted);

  malloc_column<std::int32_t> principal_;
  malloc_column<std::int32_t> payment_;
  malloc_column<std::int32_t> years_;
  malloc_column<float> annual_rate_;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
};

struct source_records {
  record_columns_grown records;
  // done (the input's end or the end marker), unreadable (where and why in
  // `stop`) or read_failed (the failed pull's errno in `error`).
  read_end end = read_end::done;
  read_stop stop;
  int error = 0;
};

// Reads `source` to its end, the end marker, unreadable text or a failed
// pull.
source_records read_source_records(byte_source source);

// A source handing out at most `most` bytes a pull (at least 1), so that
// pulls can end anywhere in the text.
byte_source at_most(std::size_t most, byte_source source);

// The bytes of `text`, which must stay alive while they are read.
byte_source text_source(std::string_view text);
