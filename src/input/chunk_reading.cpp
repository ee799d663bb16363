/*
 * Counts where runs of non-space bytes and line ends fall in a chunk, and reads the records that
 * begin there. No state is kept between calls: the caller picks a start, with likely_record_start
 * for one, and the runs counted from that start tell read_chunk how many records to ask for.
 */
#include "chunk_reading.h"

#include "byte_classes.h"
#include "line_ends.h"
#include "loan_record.h"
#include "usual_record.h"

#include <bit>
#include <cassert>
#include <cstring>

namespace {

using scan::is_space;

// Bit i set where byte i of the 64 is white space.
std::uint64_t space_bits(const unsigned char *bytes, bool sse2) {
  return scan::record_bits_of<scan::block_size>(bytes, sse2).space;
}

} // namespace

std::uint64_t runs_in(const unsigned char *bytes, std::size_t size, bool after_space, bool sse2) {
  std::uint64_t runs = 0;
  std::uint64_t before = after_space ? 1 : 0;
  std::size_t at = 0;
  for (; size - at >= scan::block_size; at += scan::block_size) {
    const std::uint64_t space = space_bits(bytes + at, sse2);
    // A run starts at a non-space byte whose predecessor is white space; the shift lines each byte
    // up with the one before it. For "12 5" after a space, bits 0 and 3 are set, so two runs.
    runs += static_cast<std::uint64_t>(std::popcount(~space & ((space << 1) | before)));
    // Byte 63 carries over, so a run crossing into the next block, or into the tail loop, is not
    // counted twice.
    before = space >> 63;
  }
  for (; at < size; ++at) {
    const bool space = is_space(bytes[at]);
    runs += !space && before != 0 ? 1 : 0;
    before = space ? 1 : 0;
  }
  return runs;
}

std::size_t likely_record_start(const unsigned char *bytes, std::size_t size, bool after_line_end) {
  if (after_line_end) {
    return 0;
  }
  const void *end = std::memchr(bytes, '\n', size);
  return end == nullptr
             ? size
             : static_cast<std::size_t>(static_cast<const unsigned char *>(end) - bytes) + 1;
}

chunk_counts count_chunk(const unsigned char *bytes, std::size_t size, bool after_space, bool avx2,
                         bool sse2) {
  chunk_counts counts;
  counts.runs = runs_in(bytes, size, after_space, sse2);
  counts.line_ends = count_line_ends(bytes, size, avx2);
  // Without a line end memrchr would return null, so line_start keeps its 0.
  if (counts.line_ends != 0) {
    const void *last = memrchr(bytes, '\n', size);
    counts.line_start =
        static_cast<std::size_t>(static_cast<const unsigned char *>(last) - bytes) + 1;
  }
  return counts;
}

chunk_reading read_chunk(const unsigned char *bytes, std::size_t readable, std::size_t from,
                         std::uint64_t runs, record_batch &batch, bool avx2, bool sse2,
                         record_layout layout) {
  // Rounded up, as a record belongs here once its first run does: 5 runs give 2 records, the
  // second finished from bytes past the chunk.
  const std::uint64_t owned = (runs + 3) / 4;
  assert(owned <= record_batch::capacity && from <= readable);
  std::size_t used = 0;
  const std::size_t got =
      read_usual_run(bytes + from, readable - from, batch, 0, owned, used, avx2, sse2, layout);
  if (got != 0 && is_end_marker(batch.records_from(got - 1)[0])) {
    return {got - 1, chunk_end::marker, from + used};
  }
  return {got, got == owned ? chunk_end::whole : chunk_end::handed_on, from + used};
}
