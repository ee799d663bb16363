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

// Runs of non-white-space bytes that start among `size` bytes.
std::uint64_t count_runs(const unsigned char *bytes, std::size_t size, bool after_space,
                         bool sse2) {
  std::uint64_t runs = 0;
  std::uint64_t before = after_space ? 1 : 0;
  std::size_t at = 0;
  for (; size - at >= scan::block_size; at += scan::block_size) {
    const std::uint64_t space = space_bits(bytes + at, sse2);
    runs += static_cast<std::uint64_t>(std::popcount(~space & ((space << 1) | before)));
    before = space >> 63;
  }
  for (; at < size; ++at) {
    const bool space = is_space(bytes[at]);
    runs += !space && before != 0 ? 1 : 0;
    before = space ? 1 : 0;
  }
  return runs;
}

// Just past the `count` runs from `at`, or `at` unchanged when `count`
// is 0.
std::size_t past_runs(const unsigned char *bytes, std::size_t readable, std::size_t at,
                      std::uint64_t count) {
  for (; count > 0; --count) {
    while (at < readable && is_space(bytes[at])) {
      ++at;
    }
    while (at < readable && !is_space(bytes[at])) {
      ++at;
    }
  }
  return at;
}

} // namespace

chunk_counts count_chunk(const unsigned char *bytes, std::size_t size, bool after_space, bool avx2,
                         bool sse2) {
  chunk_counts counts;
  counts.runs = count_runs(bytes, size, after_space, sse2);
  counts.line_ends = count_line_ends(bytes, size, avx2);
  if (counts.line_ends != 0) {
    const void *last = memrchr(bytes, '\n', size);
    counts.line_start =
        static_cast<std::size_t>(static_cast<const unsigned char *>(last) - bytes) + 1;
  }
  return counts;
}

chunk_reading read_chunk(const unsigned char *bytes, std::size_t readable, bool after_space,
                         std::uint64_t runs_before, const chunk_counts &counts, record_batch &batch,
                         bool avx2, bool sse2) {
  // The runs that finish the record begun before the chunk, then those
  // of the records that start in it, four each.
  const std::uint64_t finishing = (4 - runs_before % 4) % 4;
  if (counts.runs <= finishing) {
    return {0, chunk_end::whole, 0};
  }
  const std::uint64_t owned = (counts.runs - finishing + 3) / 4;
  assert(owned <= record_batch::capacity);
  // A run that began before the chunk is the last one's.
  std::size_t at = 0;
  while (!after_space && at < readable && !is_space(bytes[at])) {
    ++at;
  }
  at = past_runs(bytes, readable, at, finishing);
  std::size_t used = 0;
  const std::size_t got =
      read_usual_run(bytes + at, readable - at, batch, 0, owned, used, avx2, sse2);
  if (got != 0 && is_end_marker(batch.records_from(got - 1)[0])) {
    return {got - 1, chunk_end::marker, at + used};
  }
  return {got, got == owned ? chunk_end::whole : chunk_end::handed_on, at + used};
}
