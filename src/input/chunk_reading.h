// A chunk of a file read on its own, apart from the bytes before it, so
// that many threads can read one file at once. Whether a run of bytes is
// a record's first field, or its second, third or rate, depends only on
// how many runs of non-white-space bytes come before it: every usual
// field is the whole of its run. So each chunk counts the runs that start
// in it, and reads its usual records from where one most likely starts;
// once the counts of the chunks before are added up, that start is known
// to be right or wrong. Anything else (a run that is not a usual field, the end
// marker, a record too near the end of the bytes to hand) stops the
// chunk's reading where the record reader must take over, which reads it
// as ever, from that place on.
#pragma once

#include "record_batch.h"
#include "record_layout.h"

#include <cstddef>
#include <cstdint>

// A run of bytes that starts in a chunk belongs to it, even when it ends
// in the next one.
struct chunk_counts {
  std::uint64_t runs = 0;      // of non-white-space bytes starting in the chunk
  std::uint64_t line_ends = 0; // in the chunk
  // Just past the chunk's last line end, from the chunk's start; 0 when it
  // has none.
  std::size_t line_start = 0;
};

// The chunk's `size` bytes; `after_space` when a run cannot already have
// begun before them (the byte before is white space, or they start where
// a record may). With AVX2 where `avx2`, SSE2 where `sse2`.
chunk_counts count_chunk(const unsigned char *bytes, std::size_t size, bool after_space, bool avx2,
                         bool sse2);

// How the reading of a chunk ended: with all the records that start in
// it, at the end marker, or where the record reader takes over.
enum class chunk_end { whole, marker, handed_on };

struct chunk_reading {
  std::size_t records = 0; // read into the batch, the end marker left out
  chunk_end end = chunk_end::whole;
  // Just past the last record read, or `from` when none was, from the
  // chunk's start: for handed_on, where the record reader takes over.
  std::size_t stop = 0;
};

// Where a chunk's reading starts without waiting for the counts of the
// chunks before it: where a record most likely starts, at the chunk's
// start when a line ends just before it (`after_line_end`), else past its
// first line end (`size` if it has none). A record does start there when
// the runs before that place finish the record begun before the chunk,
// which the counts tell once they are known.
std::size_t likely_record_start(const unsigned char *bytes, std::size_t size, bool after_line_end);

// Runs that start among the chunk's first `size` bytes.
std::uint64_t runs_in(const unsigned char *bytes, std::size_t size, bool after_space, bool sse2);

// Reads the records that start in a chunk from `from` on, a record's
// start with `runs` runs starting from there to the chunk's end, into
// `batch` from record 0. `readable` bytes from `bytes` are at hand: the
// chunk's, then as many after it as there are, for its last record.
// With AVX2 where `avx2`, else SSE2 where `sse2`. One per line, a
// record starts at every line start, and every record read makes up its
// line, so the counts check the start as for the free layout.
chunk_reading read_chunk(const unsigned char *bytes, std::size_t readable, std::size_t from,
                         std::uint64_t runs, record_batch &batch, bool avx2, bool sse2,
                         record_layout layout);

// The largest chunk whose records always fit in one batch: a run and the
// white space after it take two bytes at least, and a record four runs.
constexpr std::size_t largest_chunk = record_batch::capacity * 8;
