#include "usual_record.h"

#ifdef LOANCHECK_AVX2

#include "byte_classes.h"
#include "digit_vectors.h"
#include "number_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

namespace {

// The rate's digits, the point left out, right-aligned in 16 bytes: their
// value, which with the digits after the point makes the rate unrounded.
// Written a member at a time: a whole struct copied in would be read back
// across its stores.
AVX2 void rate_of(const unsigned char *start, const usual_layout &at, bool negative,
                  unrounded_rate &rate) {
  static_assert(usual_rate_bytes < 16, "the digits fit one look");
  rate.mantissa = digit_vectors::decimal_value(start + at.body[3], at.rate_digits, at.point);
  rate.fraction = at.point != usual_layout::no_point ? at.length[3] - at.point - 1 : 0;
  rate.negative = negative;
}

AVX2 std::uint64_t bits_of(__m256i marked) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(marked));
}

// The classes of 32 bytes, bit i for byte i; signs only where `signs`.
template <bool signs> AVX2 scan::record_bits classes_of_32(__m256i bytes) {
  std::uint64_t sign_bits = 0;
  if constexpr (signs) {
    sign_bits = bits_of(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('+')),
                                        _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('-'))));
  }
  return {bits_of(scan::white_space(bytes)), bits_of(scan::digits(bytes)),
          bits_of(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('.'))), sign_bits};
}

AVX2 __m256i load_32(const unsigned char *at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
}

// The three integers' magnitudes, from where the layout puts their
// digits.
AVX2 std::array<std::int32_t, 3> integer_magnitudes(const unsigned char *start,
                                                    const usual_layout &at) {
  using digit_vectors::top_aligned;
  return digit_vectors::three_values(top_aligned(start + at.body[0], at.length[0]),
                                     top_aligned(start + at.body[1], at.length[1]),
                                     top_aligned(start + at.body[2], at.length[2]));
}

// The usual record at `start` but for its rate, which is left unrounded:
// the bytes it uses, or 0 for a record that is not usual.
AVX2 std::size_t usual_fields(const unsigned char *start, loan_record &record,
                              unrounded_rate &rate) {
  const scan::record_bits low = classes_of_32<true>(load_32(start));
  const scan::record_bits high = classes_of_32<true>(load_32(start + 32));
  const scan::record_bits bits{low.space | high.space << 32, low.digits | high.digits << 32,
                               low.points | high.points << 32, low.signs | high.signs << 32};
  constexpr int last = static_cast<int>(scan::block_size) - 1;
  std::array<int, 8> edge{};
  scan::edges_below(bits.space, last, edge);
  usual_layout at{};
  if (edge[7] >= last || !usual_shape(edge, bits, at)) {
    return 0;
  }
  const auto negative = [&](std::size_t k) { return start[edge[2 * k]] == '-'; };
  const std::array<std::int32_t, 3> values = integer_magnitudes(start, at);
  record.principal = negative(0) ? -values[0] : values[0];
  record.payment = negative(1) ? -values[1] : values[1];
  record.years = negative(2) ? -values[2] : values[2];
  rate_of(start, at, negative(3), rate);
  return static_cast<std::size_t>(edge[7]);
}

// The record that makes up the line at `start`, as most do: the usual
// record's fields without signs, the line ending within 32 bytes. Gives the bytes it
// used, as usual_fields would, and in `line` the bytes to past the line's
// end, which are all white space after those; 0 for any other record.
// The next line's start is found from the line end alone, so the next
// record waits on nothing else of this one.
[[gnu::always_inline]] AVX2 inline std::size_t line_fields(const unsigned char *start,
                                                           loan_record &record,
                                                           unrounded_rate &rate,
                                                           std::size_t &line) {
  const __m256i bytes = load_32(start);
  const scan::record_bits bits = classes_of_32<false>(bytes);
  const std::uint64_t line_ends = bits_of(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n')));
  const int first = std::countr_zero(~bits.space);
  const int end = std::countr_zero((line_ends & ~bits_below(first)) | std::uint64_t{1} << 32);
  line = static_cast<std::size_t>(end) + 1;
  // Edges to the line's end, end + 1 once they run out: none left over,
  // and the fourth field's end within the line.
  std::array<int, 8> edge{};
  const std::uint64_t more = scan::edges_below(bits.space, end + 1, edge);
  usual_layout at{};
  if (end == 32 || more != 0 || edge[7] > end || !usual_shape(edge, bits, at)) {
    return 0;
  }
  const std::array<std::int32_t, 3> values = integer_magnitudes(start, at);
  record.principal = values[0];
  record.payment = values[1];
  record.years = values[2];
  rate_of(start, at, false, rate);
  return static_cast<std::size_t>(edge[7]);
}

} // namespace

AVX2 loan_record read_usual_avx2(const unsigned char *start, std::size_t &used) {
  loan_record record;
  unrounded_rate rate{};
  std::size_t line = 0;
  used = line_fields(start, record, rate, line);
  if (used == 0) {
    used = usual_fields(start, record, rate);
  }
  if (used == 0 ||
      !short_decimal(rate.mantissa, -rate.fraction, rate.negative, record.annual_rate)) {
    used = 0;
    return {};
  }
  return record;
}

namespace {

// One per line, a record that is not one line's whole is left to the
// record reader: usual_fields would take one spread over lines.
template <record_layout layout>
AVX2 std::size_t usual_records(const unsigned char *start, std::size_t size,
                               std::span<loan_record> records, std::span<pending_rate> rates,
                               std::size_t &used) {
  // Some dozens of records are read first and their rates looked at
  // after: nothing in the reading loop then waits on a conversion, and
  // each record starts where the line before it ended, so the records'
  // readings overlap.
  constexpr std::size_t group = 64;
  std::array<std::size_t, group> ends;
  used = 0;
  std::size_t count = 0;
  bool more = true;
  while (more && count < records.size()) {
    const std::size_t most = std::min(group, records.size() - count);
    loan_record *const out = &records[count];
    pending_rate *const out_rates = &rates[count];
    std::size_t read = 0;
    for (std::size_t at = used; read < most && size - at >= usual_room; ++read) {
      std::size_t line = 0;
      std::size_t took = line_fields(start + at, out[read], out_rates[read].value, line);
      if (took == 0) {
        if constexpr (layout == record_layout::one_per_line) {
          break;
        }
        took = usual_fields(start + at, out[read], out_rates[read].value);
        if (took == 0) {
          break;
        }
        line = took;
      }
      ends[read] = at + took;
      at += line;
    }
    // A zero rate is rounded here, so that the end marker is seen, which
    // ends the run; the others are left pending.
    more = read == most;
    std::size_t taken = 0;
    while (taken < read) {
      loan_record &record = out[taken];
      pending_rate &rate = out_rates[taken++];
      rate.pending = rate.value.mantissa != 0;
      if (rate.pending) {
        continue;
      }
      record.annual_rate = rate.value.negative ? -0.0F : 0.0F;
      if (is_end_marker(record)) {
        more = false;
        break;
      }
    }
    if (taken != 0) {
      used = ends[taken - 1];
    }
    count += taken;
  }
  return count;
}

} // namespace

AVX2 std::size_t read_usual_records_avx2(const unsigned char *start, std::size_t size,
                                         std::span<loan_record> records,
                                         std::span<pending_rate> rates, std::size_t &used,
                                         record_layout layout) {
  return layout == record_layout::free
             ? usual_records<record_layout::free>(start, size, records, rates, used)
             : usual_records<record_layout::one_per_line>(start, size, records, rates, used);
}

#endif
