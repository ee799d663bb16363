/*
 * Reads one comma-separated loan row with AVX2, or refuses it. The first 64 bytes are turned into
 * bit masks, one bit a byte, and the row's end, its column edges and its digit checks all come
 * from arithmetic on those masks. Only a row that passes every check has its digits converted, so
 * a refusal leaves the caller's outputs as they were.
 */
#include "usual_row.h"

#ifdef LOANCHECK_AVX2

#include "byte_classes.h"
#include "csv_reader.h"
#include "digit_vectors.h"

#include <array>
#include <bit>
#include <cstdint>
#include <immintrin.h>

namespace {

AVX2 __m256i load_32(const unsigned char *at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
}

// Bit i for each of the 64 bytes in `low` and `high` marked.
AVX2 std::uint64_t bits_of(__m256i low, __m256i high) {
  // movemask returns an int: without the cast to 32 unsigned bits, a mark on byte 31 would
  // sign-extend over the high half.
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(low))} |
         std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
}

// The classes of a row's first 64 bytes that its form is checked from.
struct row_bits {
  std::uint64_t feeds;
  std::uint64_t commas;
  std::uint64_t quotes;
  std::uint64_t digits;
};

AVX2 std::uint64_t equal_bits(__m256i low, __m256i high, char c) {
  return bits_of(_mm256_cmpeq_epi8(low, _mm256_set1_epi8(c)),
                 _mm256_cmpeq_epi8(high, _mm256_set1_epi8(c)));
}

AVX2 row_bits row_bits_of(const unsigned char *start) {
  const __m256i low = load_32(start);
  const __m256i high = load_32(start + 32);
  return {equal_bits(low, high, '\n'), equal_bits(low, high, ','), equal_bits(low, high, '"'),
          bits_of(scan::digits(low), scan::digits(high))};
}

constexpr std::uint64_t bits_below(int place) { return (std::uint64_t{1} << place) - 1; }

} // namespace

// Returns the line feed's index, not the one past it, or -1 for a refused row. All 64 bytes from
// `start` must be readable, however short the row. The rate is left in `rate` as pending;
// record.annual_rate is not set here.
AVX2 int read_usual_row_avx2(const unsigned char *start, const table_layout &layout,
                             loan_record &record, pending_rate &rate, bool &crlf) {
  const row_bits bits = row_bits_of(start);
  // 64 when there is no line feed; the limit has to stay below that, as bits_below cannot shift by
  // 64.
  const int feed = std::countr_zero(bits.feeds);
  if (feed > usual_row_longest) {
    return -1;
  }
  const std::uint64_t row = bits_below(feed);
  const std::uint64_t commas = bits.commas & row;
  if ((bits.quotes & row) != 0 ||
      static_cast<std::uint64_t>(std::popcount(commas)) + 1 != layout.columns) {
    return -1;
  }
  const bool ends_crlf = feed > 0 && start[feed - 1] == '\r';
  const int row_end = feed - (ends_crlf ? 1 : 0);
  const std::uint64_t digits = bits.digits;
  // Field i runs from past comma i - 1 to comma i, the last one to the
  // row's end; the header's columns are fewer than 64.
  std::array<int, 4> from{};
  // A field that no column supplies keeps length 0 and is refused below.
  std::array<int, 4> length{};
  for (const table_layout::column_use &use : layout.uses) {
    const auto i = static_cast<unsigned>(use.index);
    // The deposit picks out a single comma by its rank: with commas at 3 and 7, column 1 starts at
    // 4 and ends at 7. The last column has no comma after it, so the row_end bit ends it.
    const int first =
        i == 0 ? 0 : std::countr_zero(_pdep_u64(std::uint64_t{1} << (i - 1), commas)) + 1;
    const int past =
        std::countr_zero(_pdep_u64(std::uint64_t{1} << i, commas) | std::uint64_t{1} << row_end);
    from[static_cast<std::size_t>(use.field)] = first;
    length[static_cast<std::size_t>(use.field)] = past - first;
  }
  for (std::size_t k = 0; k < 3; ++k) {
    const std::uint64_t own = bits_below(length[k]) << from[k];
    if (length[k] < 1 || length[k] > 8 || (digits & own) != own) {
      return -1;
    }
  }
  // The rate's bytes but its digits: none, or one point.
  const std::uint64_t rate_bytes = bits_below(length[3]) << from[3];
  const std::uint64_t stray = rate_bytes & ~digits;
  const bool has_point = stray != 0;
  const int count = length[3] - (has_point ? 1 : 0);
  // Clearing the lowest stray bit leaves something only if there are two or more. The count
  // refuses an empty rate and a lone point.
  if (length[3] > 15 || count < 1 || (stray & (stray - 1)) != 0 ||
      (has_point && start[std::countr_zero(stray)] != '.')) {
    return -1;
  }
  const int point = has_point ? std::countr_zero(stray) - from[3] : 16;
  using digit_vectors::top_aligned;
  const std::array<std::int32_t, 3> values = digit_vectors::three_values(
      top_aligned(start + from[0], length[0]), top_aligned(start + from[1], length[1]),
      top_aligned(start + from[2], length[2]));
  record.principal = values[0];
  record.payment = values[1];
  record.years = values[2];
  rate.value.mantissa = digit_vectors::decimal_value(start + from[3], count, point);
  // For 5.25 the length is 4 and the point 1, so 2 digits follow it.
  rate.value.fraction = has_point ? length[3] - point - 1 : 0;
  rate.value.negative = false;
  rate.pending = true;
  crlf = ends_crlf;
  return feed;
}

#endif
