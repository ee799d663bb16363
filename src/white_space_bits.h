// Which of 64 bytes are white space in the C locale (space and \t \n \v
// \f \r), as the bits of one word: bit i for byte i. The reader finds where
// numbers start and end from these bits, a block at a time, instead of
// byte by byte.
//
// Two ways give the same bits: SSE2 compares sixteen bytes at once and is
// part of every x86-64; the portable one works on eight-byte words with
// integer operations and is what other machines use, or every machine
// built with LOANCHECK_PORTABLE_SCAN. The tests check both against the
// byte-by-byte rule.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(LOANCHECK_PORTABLE_SCAN)
#include <emmintrin.h>
#define LOANCHECK_SSE2_SCAN 1
#endif

namespace scan {

constexpr int block_size = 64;

// The top bit of each byte that is white space, of eight bytes.
inline std::uint64_t white_space_tops(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  constexpr std::uint64_t tops = 0x8080808080808080;
  // Each byte's low seven bits plus a constant stay below 256, so no carry
  // crosses into the next byte. A byte is ' ' when x ^ ' ' is zero: its low
  // bits plus 0x7F then leave the top bit clear and so does the byte.
  const std::uint64_t low = word & ~tops;
  const std::uint64_t spaced = word ^ (ones * ' ');
  const std::uint64_t space = ~(((spaced & ~tops) + ones * 0x7F) | spaced) & tops;
  // \t to \r are 9 to 13: low + (128 - 9) reaches the top bit from 9 up,
  // low + (128 - 14) from 14 up; bytes with the top bit set are neither.
  const std::uint64_t from_tab = low + ones * (0x80 - '\t');
  const std::uint64_t past_return = low + ones * (0x80 - '\r' - 1);
  const std::uint64_t controls = from_tab & ~past_return & ~word & tops;
  return space | controls;
}

// The eight top bits of a word gathered into its lowest byte, byte i's top
// bit to bit i.
inline std::uint64_t gather_tops(std::uint64_t tops) {
  return ((tops >> 7) * 0x0102040810204080) >> 56;
}

inline std::uint64_t white_space_bits_portable(const unsigned char *bytes) {
  std::uint64_t bits = 0;
  for (int word = 0; word < block_size / 8; ++word) {
    std::uint64_t eight = 0;
    std::memcpy(&eight, bytes + 8 * word, sizeof eight);
    bits |= gather_tops(white_space_tops(eight)) << (8 * word);
  }
  return bits;
}

#ifdef LOANCHECK_SSE2_SCAN
inline std::uint64_t white_space_bits_sse2(const unsigned char *bytes) {
  std::uint64_t bits = 0;
  for (int part = 0; part < block_size / 16; ++part) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + 16 * part));
    const __m128i space = _mm_cmpeq_epi8(chunk, _mm_set1_epi8(' '));
    // \t to \r: chunk - 9 is at most 4 as an unsigned byte.
    const __m128i shifted = _mm_sub_epi8(chunk, _mm_set1_epi8('\t'));
    const __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(4)), shifted);
    const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(space, controls)));
    bits |= std::uint64_t{mask} << (16 * part);
  }
  return bits;
}
#endif

// 64 bytes from `bytes`, all readable.
inline std::uint64_t white_space_bits(const unsigned char *bytes) {
#ifdef LOANCHECK_SSE2_SCAN
  return white_space_bits_sse2(bytes);
#else
  return white_space_bits_portable(bytes);
#endif
}

} // namespace scan
