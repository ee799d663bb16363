// The reader's classes of bytes, in one place: white space in the C locale
// (space and \t \n \v \f \r; the program never changes locale) and
// decimal digits, tested one byte at a time, eight at a time in a word,
// and 16 or 32 at a time in vector registers; and from them, as the bits
// of a word (bit i for byte i), which of a record's first 32 or 64 bytes
// are white space, digits, points or signs, and which of 16 are digits or
// points. The reader finds where fields start and end, whether a record
// has the usual shape, and how long a decimal is, from these bits instead
// of byte by byte.
//
// The bits come two ways: SSE2 compares sixteen bytes at once and is part
// of every x86-64; the portable one works on eight-byte words with integer
// operations and is what other machines use, every machine built with
// LOANCHECK_PORTABLE, and a reader made under a narrower vector level
// (vector_level.h): the caller says which, as the reader fixes its level
// when it is made. The tests check both against the byte-by-byte rules.
#pragma once

#include "vector_level.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#ifdef LOANCHECK_SSE2
#include <emmintrin.h>
#endif
#ifdef LOANCHECK_AVX2
#include <immintrin.h>
#endif

namespace scan {

// One byte at a time.
inline bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

constexpr std::size_t block_size = 64;

// Tests of eight bytes at once, each giving the top bit of every byte
// that passes. Each byte's low seven bits plus a constant stay below 256,
// so no carry crosses into the next byte, and bytes with the top bit set
// pass neither test.
constexpr std::uint64_t each_of_eight(unsigned char c) {
  return std::uint64_t{0x0101010101010101} * c;
}
constexpr std::uint64_t tops = each_of_eight(0x80);

// Bytes equal to `c`: x ^ c is zero there, so its low bits plus 0x7F
// leave the top bit clear, and so does the byte.
inline std::uint64_t equal_tops(std::uint64_t word, unsigned char c) {
  const std::uint64_t other = word ^ each_of_eight(c);
  return ~(((other & ~tops) + each_of_eight(0x7F)) | other) & tops;
}

// Bytes from `low` to `high` (both below 0x80): low bits plus 128 - low
// reach the top bit from `low` up, plus 128 - high - 1 from past `high`.
inline std::uint64_t range_tops(std::uint64_t word, unsigned char low, unsigned char high) {
  const std::uint64_t bits = word & ~tops;
  const std::uint64_t from_low = bits + each_of_eight(static_cast<unsigned char>(0x80 - low));
  const std::uint64_t past_high = bits + each_of_eight(static_cast<unsigned char>(0x80 - high - 1));
  return from_low & ~past_high & ~word & tops;
}

inline std::uint64_t white_space_tops(std::uint64_t word) {
  return equal_tops(word, ' ') | range_tops(word, '\t', '\r');
}

inline std::uint64_t digit_tops(std::uint64_t word) { return range_tops(word, '0', '9'); }

// The eight top bits of a word gathered into its lowest byte, byte i's top
// bit to bit i.
inline std::uint64_t gather_tops(std::uint64_t marked) {
  return ((marked >> 7) * 0x0102040810204080) >> 56;
}

// Digits and points among 16 bytes, as the low 16 bits of each.
struct decimal_bits {
  unsigned digits;
  unsigned points;
};

inline decimal_bits decimal_bits_portable(const unsigned char *bytes) {
  decimal_bits bits{0, 0};
  for (std::size_t word = 0; word < 2; ++word) {
    std::uint64_t eight = 0;
    std::memcpy(&eight, bytes + 8 * word, sizeof eight);
    bits.digits |= static_cast<unsigned>(gather_tops(digit_tops(eight))) << (8 * word);
    bits.points |= static_cast<unsigned>(gather_tops(equal_tops(eight, '.'))) << (8 * word);
  }
  return bits;
}

#ifdef LOANCHECK_SSE2
// 16 bytes at a time, all ones for each that passes: byte - low is at
// most high - low as an unsigned byte just where the byte is in range.
inline __m128i in_range(__m128i bytes, char low, char high) {
  const __m128i shifted = _mm_sub_epi8(bytes, _mm_set1_epi8(low));
  return _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(static_cast<char>(high - low))),
                        shifted);
}
inline __m128i white_space(__m128i bytes) {
  return _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')), in_range(bytes, '\t', '\r'));
}
inline __m128i digits(__m128i bytes) { return in_range(bytes, '0', '9'); }

inline decimal_bits decimal_bits_sse2(const unsigned char *bytes) {
  const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
  const __m128i digits = scan::digits(chunk);
  const __m128i points = _mm_cmpeq_epi8(chunk, _mm_set1_epi8('.'));
  return {static_cast<unsigned>(_mm_movemask_epi8(digits)),
          static_cast<unsigned>(_mm_movemask_epi8(points))};
}

#endif

#ifdef LOANCHECK_AVX2
// 32 bytes at a time, as in_range above, where avx2_usable().
AVX2 inline __m256i in_range(__m256i bytes, char low, char high) {
  const __m256i shifted = _mm256_sub_epi8(bytes, _mm256_set1_epi8(low));
  return _mm256_cmpeq_epi8(
      _mm256_min_epu8(shifted, _mm256_set1_epi8(static_cast<char>(high - low))), shifted);
}
AVX2 inline __m256i white_space(__m256i bytes) {
  return _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(' ')),
                         in_range(bytes, '\t', '\r'));
}
AVX2 inline __m256i digits(__m256i bytes) { return in_range(bytes, '0', '9'); }
#endif

// 16 bytes from `bytes`, all readable; with SSE2 where `sse2`.
inline decimal_bits decimal_bits_of(const unsigned char *bytes, bool sse2) {
#ifdef LOANCHECK_SSE2
  if (sse2) {
    return decimal_bits_sse2(bytes);
  }
#endif
  (void)sse2;
  return decimal_bits_portable(bytes);
}

// The classes of a record's first 32 or 64 bytes that its shape is
// checked from (usual_shape.h), bit i for byte i.
struct record_bits {
  std::uint64_t space;
  std::uint64_t digits;
  std::uint64_t points;
  std::uint64_t signs; // '+' and '-'
};

template <std::size_t size> record_bits record_bits_portable(const unsigned char *bytes) {
  static_assert(size == 32 || size == block_size);
  record_bits bits{0, 0, 0, 0};
  for (std::size_t word = 0; word < size / 8; ++word) {
    std::uint64_t eight = 0;
    std::memcpy(&eight, bytes + 8 * word, sizeof eight);
    const auto place = [&](std::uint64_t tops_found) {
      return gather_tops(tops_found) << (8 * word);
    };
    bits.space |= place(white_space_tops(eight));
    bits.digits |= place(digit_tops(eight));
    bits.points |= place(equal_tops(eight, '.'));
    bits.signs |= place(equal_tops(eight, '+') | equal_tops(eight, '-'));
  }
  return bits;
}

#ifdef LOANCHECK_SSE2
template <std::size_t size> record_bits record_bits_sse2(const unsigned char *bytes) {
  static_assert(size == 32 || size == block_size);
  record_bits bits{0, 0, 0, 0};
  for (std::size_t part = 0; part < size / 16; ++part) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + 16 * part));
    const auto place = [&](__m128i marked) {
      return std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(marked))} << (16 * part);
    };
    bits.space |= place(white_space(chunk));
    bits.digits |= place(digits(chunk));
    bits.points |= place(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('.')));
    bits.signs |= place(_mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('+')),
                                     _mm_cmpeq_epi8(chunk, _mm_set1_epi8('-'))));
  }
  return bits;
}
#endif

// `size` (32 or 64) bytes from `bytes`, all readable; with SSE2 where
// `sse2`.
template <std::size_t size> record_bits record_bits_of(const unsigned char *bytes, bool sse2) {
#ifdef LOANCHECK_SSE2
  if (sse2) {
    return record_bits_sse2<size>(bytes);
  }
#endif
  (void)sse2;
  return record_bits_portable<size>(bytes);
}

// The edges of the white space in `space` below bit `stop`: each field's
// first byte, then the white space byte after it, 64 once they run out
// (the count of a word without bits, one instruction with BMI). Gives the
// edges left over.
inline std::uint64_t edges_below(std::uint64_t space, int stop, std::array<int, 8> &edge) {
  std::uint64_t edges = (space ^ ((space << 1) | 1)) & ((std::uint64_t{1} << stop) - 1);
  for (int &found : edge) {
    found = std::countr_zero(edges);
    edges &= edges - 1;
  }
  return edges;
}

} // namespace scan
