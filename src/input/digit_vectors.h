// Runs of decimal digits turned into their values with multiply-adds of
// whole vectors, where avx2_usable(): the AVX2 reading of the usual
// record and of a table's usual row share these, so the two convert
// every digit alike.
#pragma once

#include "vector_level.h"

#ifdef LOANCHECK_AVX2

#include <array>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

namespace digit_vectors {

// The 16 bytes at `at` with '0' taken from each: digits become their
// values, every other byte something above 9.
AVX2 inline __m128i byte_values(const unsigned char *at) {
  return _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)), _mm_set1_epi8('0'));
}

// The byte shuffle that moves the first `count` bytes but the one at
// `skip` (16 for none) to the end of the 16, with zeros before them:
// output byte i takes byte i - (16 - count), one further on from `skip`;
// a negative index has its top bit set, which gives a zero.
AVX2 inline __m128i right_aligned(int count, int skip) {
  const __m128i places = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i index = _mm_sub_epi8(places, _mm_set1_epi8(static_cast<char>(16 - count)));
  const __m128i past_skip = _mm_cmpgt_epi8(index, _mm_set1_epi8(static_cast<char>(skip - 1)));
  return _mm_sub_epi8(index, past_skip);
}

// Two runs of eight digit values, one in each half, zeros leading: their
// values in the low two 32-bit lanes. Pairs, fours and eights of digits
// combine in three multiply-adds; no sum passes 99,999,999.
AVX2 inline __m128i eight_digit_values(__m128i digits) {
  const __m128i pairs = _mm_maddubs_epi16(
      digits, _mm_setr_epi8(10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1));
  const __m128i fours = _mm_madd_epi16(pairs, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
  const __m128i packed = _mm_packs_epi32(fours, fours);
  return _mm_madd_epi16(packed, _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1));
}

AVX2 inline std::uint32_t lane(__m128i values, int k) {
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(k == 0 ? values : _mm_srli_si128(values, 4)));
}

// The `count` (1 to 15) digits at `at` (16 bytes readable), the byte at
// `skip` among them left out (16 for none): their value.
AVX2 inline std::uint64_t decimal_value(const unsigned char *at, int count, int skip) {
  const __m128i digits = _mm_shuffle_epi8(byte_values(at), right_aligned(count, skip));
  const __m128i halves = eight_digit_values(digits);
  return std::uint64_t{lane(halves, 0)} * 100000000 + lane(halves, 1);
}

// The first `count` (1 to 8) bytes at `at`, moved to the top of a word
// with zeros before them.
inline std::uint64_t top_aligned(const unsigned char *at, int count) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  return word << (64 - 8 * count);
}

// The values of three runs of up to eight digits, each top-aligned in a
// word with zeros before it: pairs, fours and eights combined in the
// 64-bit lanes of one vector. No sum passes 99,999,999.
AVX2 inline std::array<std::int32_t, 3> three_values(std::uint64_t first, std::uint64_t second,
                                                     std::uint64_t third) {
  const __m256i words =
      _mm256_set_epi64x(0, static_cast<std::int64_t>(third), static_cast<std::int64_t>(second),
                        static_cast<std::int64_t>(first));
  const __m256i digits = _mm256_and_si256(words, _mm256_set1_epi8(0x0F));
  const __m256i pairs = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010A));
  const __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
  const __m256i eights = _mm256_add_epi64(_mm256_mul_epu32(fours, _mm256_set1_epi64x(10000)),
                                          _mm256_srli_epi64(fours, 32));
  const __m128i high = _mm256_extracti128_si256(eights, 1);
  const __m128i low = _mm256_castsi256_si128(eights);
  return {_mm_cvtsi128_si32(low), static_cast<std::int32_t>(_mm_extract_epi64(low, 1)),
          _mm_cvtsi128_si32(high)};
}

} // namespace digit_vectors

#endif
